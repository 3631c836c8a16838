#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "player/channel.h"
#include "player/song.h"

namespace dubla {
namespace {

TEST(SongModelTest, VibratoWaveforms) {
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(VibratoTable[i], std::lround(64 * std::sin(2 * M_PI * i / 64))) << i;
    EXPECT_EQ(VibratoTable[64 + i], 2 * i - 63) << i;
    EXPECT_EQ(VibratoTable[128 + i], i < 32 ? -64 : 64) << i;
  }
}

TEST(SongModelTest, SemitonesTwelveToFifteenReadAsC) {
  for (int n = 12; n < 16; ++n) EXPECT_EQ(PeriodTable[n], PeriodTable[0]);
  EXPECT_EQ(PeriodTable[0], 1712);
  EXPECT_EQ(PeriodTable[11], 907);
}

TEST(SongModelTest, ChannelResetClearsEverythingButTheStartValues) {
  ChannelState c;
  std::memset(&c, 0xA5, sizeof c);
  ChannelReset(c);
  ChannelState expected{};
  expected.period = expected.targetPeriod = 1712;
  expected.note = expected.baseNote = 0x40;
  expected.pan = 7;
  expected.command = CmdNone;
  EXPECT_TRUE(c == expected);
}

}  // namespace
}  // namespace dubla

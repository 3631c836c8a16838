/*
 * Pins the player's lookup tables and a channel's reset state to exact values, recomputing the
 * sine from its formula, so a mistyped table entry or a field left out of the reset fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "player/channel.h"
#include "player/song.h"

namespace dubla {
namespace {

TEST(SongModelTest, VibratoWaveforms) {
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(VibratoTable[i], std::lround(64 * std::sin(2 * M_PI * i / 64))) << i;
    // The second block of 64 is a rising ramp of odd steps, from -63 at i = 0 to 63 at i = 63, so
    // it never holds 0.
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
  // Fills every byte with a nonzero pattern first, so a field that ChannelReset skips cannot pass
  // as 0 by luck.
  std::memset(&c, 0xA5, sizeof c);
  ChannelReset(c);
  EXPECT_EQ(c.period, 1712);
  EXPECT_EQ(c.targetPeriod, 1712);
  EXPECT_EQ(c.note, 0x40);  // C in octave 4
  EXPECT_EQ(c.baseNote, 0x40);
  EXPECT_EQ(c.pan, 7);
  EXPECT_EQ(c.command, 255);
  // Every other field, in the record's order, is 0: silent, no sample, no parameter memory.
  const int zero[] = {c.volumeWord,    c.volume,       c.sample,        c.param,       c.portaSpeed,
                      c.vibratoParam,  c.portaMemory,  c.portaUpMemory, c.slideStep,   c.slideMemory,
                      c.tremoloMemory, c.vibratoWave,  c.vibratoPos,    c.retrigCount, c.arpeggio1,
                      c.arpeggio2,     c.arpeggioTick, c.effectDelay,   c.rowHandled};
  for (size_t i = 0; i < std::size(zero); ++i) EXPECT_EQ(zero[i], 0) << "field " << i;
}

}  // namespace
}  // namespace dubla

// The live status line fits the terminal and shows what plays.
#include <gtest/gtest.h>

#include <string>

#include "dubla_play/play_status.h"

namespace dubla_play {
namespace {

// Columns of UTF-8 text whose characters are all one column wide.
int Columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

StatusMoment Moment() {
  StatusMoment m;
  m.order = 3;
  m.orders = 12;
  m.row = 17;
  m.pattern = 5;
  m.speed = 6;
  m.tempo = 125;
  m.elapsed = 62.5;
  m.total = 125;
  m.levels = {0, 64, 32, 1};
  m.file = 2;
  m.files = 5;
  return m;
}

TEST(StatusLine, ShowsFilePositionPaceTimesBarAndChannels) {
  const std::string line = StatusLine(Moment(), 100, true);
  EXPECT_EQ(line.rfind("file 2/5  ord   3/12  row 17 pat   5  speed  6 tempo 125  1:02 / 2:05  [", 0), 0u) << line;
  EXPECT_NE(line.find("]  50%"), std::string::npos) << line;
  // Silent, full, half and the quietest level that still shows.
  EXPECT_EQ(line.substr(line.size() - 4 * 3 + 2), " \u2588\u2584\u2581") << line;
  EXPECT_EQ(Columns(line), 100);
}

// Every width from the narrowest terminal up: one line that never wraps,
// the position always in it, and shorter forms before anything is dropped.
TEST(StatusLine, FitsEveryWidthFromTwentyColumns) {
  for (bool paused : {false, true}) {
    for (bool utf8 : {true, false}) {
      for (int width = 19; width <= 160; ++width) {
        StatusMoment m = Moment();
        m.paused = paused;
        m.order = 255;
        m.orders = 255;
        m.row = 63;
        m.elapsed = 5999;
        const std::string line = StatusLine(m, width, utf8);
        EXPECT_LE(Columns(line), width) << width << " " << line;
        EXPECT_NE(line.find("255"), std::string::npos) << width << " " << line;
        EXPECT_NE(line.find("63"), std::string::npos) << width << " " << line;
        EXPECT_NE(line.find("99:59"), std::string::npos) << width << " " << line;
        if (paused) {
          EXPECT_TRUE(line.starts_with("paused") || line.starts_with("||")) << width << " " << line;
        }
      }
    }
  }
  EXPECT_EQ(StatusLine(Moment(), 19, false), "o3/12 r17 1:02/2:05");
  const std::string narrow = StatusLine(Moment(), 40, false);
  EXPECT_EQ(narrow, "2/5 o3/12 r17 sp 6 bpm 125 1:02/2:05");
}

TEST(StatusLine, MarksMutedChannelsAndSaysWhenPaused) {
  StatusMoment m = Moment();
  m.paused = true;
  m.muted = 0b0110;
  const std::string line = StatusLine(m, 100, false);
  EXPECT_TRUE(line.starts_with("paused  file 2/5")) << line;
  EXPECT_TRUE(line.ends_with("  xx.")) << line;
  EXPECT_LE(Columns(line), 100);
}

TEST(StatusLine, ShowsTheGainWhenThereIsOne) {
  StatusMoment m = Moment();
  EXPECT_EQ(StatusLine(m, 79, false).find(" dB"), std::string::npos);  // the card's own output
  for (const auto& [gain, shown] : {std::pair<double, const char*>{0, "2:05 +0 dB  ["},
                                    {-0.0, "2:05 +0 dB  ["},
                                    {-3, "2:05 -3 dB  ["},
                                    {2.5, "2:05 +2.5 dB  ["}}) {
    m.gainDb = gain;
    const std::string line = StatusLine(m, 79, false);
    EXPECT_NE(line.find(shown), std::string::npos) << line;
    EXPECT_LE(Columns(line), 79);
  }
}

TEST(StatusLine, UnknownTotalShowsNoBar) {
  StatusMoment m = Moment();
  m.total = 0;
  m.files = 1;
  const std::string line = StatusLine(m, 79, false);
  EXPECT_TRUE(line.starts_with("ord   3/12")) << line;
  EXPECT_NE(line.find("1:02 / ?:??"), std::string::npos) << line;
  EXPECT_EQ(line.find('['), std::string::npos) << line;
}

TEST(ProgressBar, FillsItsWidth) {
  EXPECT_EQ(ProgressBar(0.5, 17, false), "[#####.....]  50%");
  EXPECT_EQ(ProgressBar(2, 17, false), "[##########] 100%");
  EXPECT_EQ(ProgressBar(-1, 17, false), "[..........]   0%");
}

}  // namespace
}  // namespace dubla_play

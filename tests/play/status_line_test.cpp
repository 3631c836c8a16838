// The live status line fits the terminal and shows what plays.
#include <gtest/gtest.h>

#include <string>

#include "host/play_status.h"

namespace host {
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
  m.elapsed = 62.5;
  m.total = 125;
  m.levels = {0, 64, 32, 1};
  return m;
}

TEST(StatusLine, ShowsPositionTimesBarAndChannels) {
  const std::string line = StatusLine(Moment(), 79, true);
  EXPECT_EQ(line.rfind("ord   3/12  row 17 pat   5  1:02 / 2:05  [", 0), 0u) << line;
  EXPECT_NE(line.find("]  50%"), std::string::npos) << line;
  // Silent, full, half and the quietest level that still shows.
  EXPECT_EQ(line.substr(line.size() - 4 * 3 + 2), " \u2588\u2584\u2581") << line;
  EXPECT_EQ(Columns(line), 79);
}

TEST(StatusLine, NarrowTerminalsDropChannelsThenTheBar) {
  for (int width : {79, 60, 50, 45, 30}) {
    for (bool utf8 : {true, false}) {
      const std::string line = StatusLine(Moment(), width, utf8);
      EXPECT_LE(Columns(line), std::max(width, 41)) << width << " " << line;
      EXPECT_EQ(line.rfind("ord   3/12", 0), 0u);
    }
  }
  EXPECT_EQ(StatusLine(Moment(), 40, false).find('['), std::string::npos);
  EXPECT_EQ(StatusLine(Moment(), 79, false).substr(StatusLine(Moment(), 79, false).size() - 4), " @=.");
}

TEST(StatusLine, SaysWhenPaused) {
  StatusMoment m = Moment();
  m.paused = true;
  const std::string line = StatusLine(m, 79, false);
  EXPECT_NE(line.find("1:02 / 2:05  paused  ["), std::string::npos) << line;
  EXPECT_LE(Columns(line), 79);
}

TEST(StatusLine, ShowsTheGainWhenThereIsOne) {
  StatusMoment m = Moment();
  EXPECT_EQ(StatusLine(m, 79, false).find(" dB"), std::string::npos);  // the card's own output
  for (const auto& [gain, shown] : {std::pair<double, const char*>{0, "2:05  +0 dB  ["}, {-0.0, "2:05  +0 dB  ["},
                                    {-3, "2:05  -3 dB  ["}, {2.5, "2:05  +2.5 dB  ["}}) {
    m.gainDb = gain;
    const std::string line = StatusLine(m, 79, false);
    EXPECT_NE(line.find(shown), std::string::npos) << line;
    EXPECT_LE(Columns(line), 79);
  }
}

TEST(StatusLine, UnknownTotalShowsNoBar) {
  StatusMoment m = Moment();
  m.total = 0;
  const std::string line = StatusLine(m, 79, false);
  EXPECT_NE(line.find("1:02 / ?:??"), std::string::npos) << line;
  EXPECT_EQ(line.find('['), std::string::npos) << line;
}

TEST(ProgressBar, FillsItsWidth) {
  EXPECT_EQ(ProgressBar(0.5, 17, false), "[#####.....]  50%");
  EXPECT_EQ(ProgressBar(2, 17, false), "[##########] 100%");
  EXPECT_EQ(ProgressBar(-1, 17, false), "[..........]   0%");
}

}  // namespace
}  // namespace host

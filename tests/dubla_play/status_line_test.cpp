// The live status line fits the terminal and shows what plays.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dubla_play/play_info.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_status.h"
#include "machine/pc.h"
#include "support/module_builder.h"
#include "system.h"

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

// The time played stands beside the song's own where they differ.
TEST(StatusLine, ShowsTheTimePlayedWhereItDiffersFromTheSongs) {
  StatusMoment m = Moment();
  m.played = 62.9;
  EXPECT_NE(StatusLine(m, 120, false).find("1:02 / 2:05  ["), std::string::npos) << StatusLine(m, 120, false);
  m.played = 130;
  const std::string line = StatusLine(m, 120, false);
  EXPECT_NE(line.find("1:02 / 2:05 (played 2:10)  ["), std::string::npos) << line;
  for (int width = 20; width <= 120; ++width) EXPECT_LE(Columns(StatusLine(m, width, true)), width);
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

// Three orders; the second jumps to the third at its row 8, so the first
// pass plays order 0, rows 0 to 8 of order 1, then order 2.
dubla::testing::Bytes JumpingSong() {
  dubla::testing::ModFile m;
  m.songLength = 3;
  m.orders = {0, 1, 2};
  m.samples = {dubla::testing::ModSample{.lengthWords = 32, .loopStartWords = 0, .loopLengthWords = 32}};
  m.cells[{0, 0, 0}] = {0x01, 0xAC, 0x10, 0x00};
  m.cells[{1, 8, 0}] = {0x00, 0x00, 0x0B, 0x02};  // B02: on to order 2
  return m.Build();
}

// The clock tells where the song stands, not how long it has played: after
// a jump to the next order by key, and after the song's own jump from
// there, it reads the first pass's time of the new position.
TEST(SongClock, ReadsTheSongTimeOfThePositionAfterJumps) {
  constexpr double RowSeconds = 6 * 0.02;  // speed 6, tempo 125
  std::string why;
  const std::optional<ModuleInfo> info = AnalyseModule(JumpingSong(), 1, why);
  ASSERT_TRUE(info) << why;
  const SongTimes& times = info->times;
  ASSERT_TRUE(times.At(1, 0) && times.At(2, 0) && times.At(1, 8));
  EXPECT_FALSE(times.At(1, 9)) << "never reached: the jump leaves order 1 at row 8";
  EXPECT_NEAR(Seconds(*times.At(1, 0)), 64 * RowSeconds, 0.05);
  EXPECT_NEAR(Seconds(*times.At(2, 0)), 73 * RowSeconds, 0.05);
  EXPECT_EQ(times.passClocks, info->end.clocks);

  auto song = ModulePlayback::Load(JumpingSong(), machine::Gf1Config{}, why);
  ASSERT_TRUE(song) << why;
  song->Start({.loops = 1});
  SongClock clock(times);
  const dubla::SequencerState& q = song->system().seq;
  const auto now = [&] { return clock.At(q.SongOrder, q.SongRow, song->RowEnteredAt(), song->Elapsed()); };
  song->RunTo(machine::PitHz);
  EXPECT_NEAR(now(), Seconds(song->Elapsed()), 0.001) << "in the first pass, the time played";
  song->JumpOrders(1);
  song->RunTo(song->Elapsed() + machine::PitHz / 4);
  ASSERT_EQ(q.SongOrder, 1);
  EXPECT_NEAR(now(), Seconds(*times.At(1, 0)) + q.SongRow * RowSeconds, RowSeconds);
  while (q.SongOrder == 1) song->RunTo(song->Elapsed() + machine::PitHz / 50);
  ASSERT_EQ(q.SongOrder, 2);
  EXPECT_NEAR(now(), Seconds(*times.At(2, 0)) + q.SongRow * RowSeconds, RowSeconds);
  EXPECT_LT(Seconds(song->Elapsed()), 3) << "played for far less than the song time shown";
  song->Stop();
}

}  // namespace
}  // namespace dubla_play

// The whole show from the project's own data file, music and all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/console_capture.h"
#include "host/show_runner.h"
#include "show/lifecycle.h"
#include "show/pictures.h"
#include "show_watch.h"
#include "support/committed_file.h"
#include "support/test_data.h"
#include "system.h"

namespace {

// Remembers the screen rows while the warning is up and the mode switches.
struct TextWatch : machine::FrameSink {
  explicit TextWatch(machine::FrameSink& next) : next_(next) {}
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override {
    next_.OnScanOut(vga, text, time);
    if (vga.Mode() == 0x03 && time < machine::MsToClocks(10000)) {
      if (warningFrames++ == 0) firstWarning = showtest::ScreenRows(text);
      lastWarning = showtest::ScreenRows(text);
    }
  }
  machine::FrameSink& next_;
  int warningFrames = 0;
  std::vector<std::string> firstWarning, lastWarning;
};

TEST(Show, RunsFromTheWarningToTheCreditsOnItsOwnMusic) {
  host::ShowOptions options;
  options.dataPath = support::SourcePath("data/dubla.dat");
  options.maxSeconds = 200;
  host::ShowRunner runner(options);
  dubla::System& s = runner.system();
  showtest::ShowWatch watch(s);
  TextWatch text(watch);
  runner.SetFrameSink(&text);
  host::ConsoleCapture console;
  s.pc.text().SetConsoleSink(&console);
  std::vector<std::pair<uint64_t, uint8_t>> modes;
  s.events.mode = [&](uint8_t mode) { modes.emplace_back(s.pc.Now(), mode); };

  const host::ShowOutcome outcome = runner.Run();
  ASSERT_FALSE(outcome.timeLimitReached);
  EXPECT_EQ(outcome.exitCode, 0);

  // Ten seconds of warning, then graphics.
  showtest::ExpectScreenRows(text.firstWarning, dubla::WarningLines);
  showtest::ExpectScreenRows(text.lastWarning, dubla::WarningLines);
  EXPECT_GE(text.warningFrames, 700);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), std::make_pair(machine::MsToClocks(10000), uint8_t(0x13)));

  showtest::ExpectScriptFollowed(watch);
  showtest::ExpectFlashAndPlasmaOnScreen(watch);

  // After the fade to black the palette comes back while the beam runs: the
  // lines it took before are black, the rest show the cleared screen's violet.
  ASSERT_GT(watch.linesBeforeUpload, 100);
  ASSERT_LT(watch.linesBeforeUpload, machine::ScanHeight);
  const std::vector<uint8_t> back = machine::PictureToRgb(watch.uploadFrame);
  const auto lineIsBlack = [&](int line) {
    const auto from = back.begin() + std::ptrdiff_t(line) * machine::ScanWidth * 3;
    return std::all_of(from, from + machine::ScanWidth * 3, [](uint8_t c) { return c == 0; });
  };
  for (int line = 0; line < watch.linesBeforeUpload; ++line) ASSERT_TRUE(lineIsBlack(line)) << "line " << line;
  EXPECT_FALSE(lineIsBlack(machine::ScanHeight - 1));

  // The opening's greys come up one by one, 50 ms apart, as the frames show them.
  uint64_t previous = 0;
  for (int e = 6; e <= 12; ++e) {
    uint64_t lit = 0;
    for (const showtest::Frame& f : watch.frames)
      if (f.time > watch.At(dubla::SceneStep::RevealGreys).time && f.dac[e * 3] == e + 50) {
        lit = f.time;
        break;
      }
    ASSERT_NE(lit, 0u) << "entry " << e;
    if (previous) {
      EXPECT_NEAR(double(lit - previous), double(machine::MsToClocks(50)), double(machine::MsToClocks(15)));
    }
    previous = lit;
  }

  // The music stops at order 11, row 28: the position moves no more.
  ASSERT_FALSE(watch.positions.empty());
  EXPECT_EQ(watch.positions.back().order, 11);
  EXPECT_EQ(watch.positions.back().row, 28);
  EXPECT_EQ(s.player.MusicPlaying, 0);

  // Text mode and the credits.
  EXPECT_EQ(modes.back().second, 0x03);
  showtest::ExpectScreenRows(showtest::ScreenRows(s.pc.text()), dubla::CreditLines);
  EXPECT_EQ(console.Text(), showtest::Utf8Lines(dubla::WarningLines) + showtest::Utf8Lines(dubla::CreditLines));
  EXPECT_EQ(s.platform.HeapInUse(), 0u);
}

// A song of another tempo, 67 ms a row (speed 4, tempo 150): every step
// still comes on its cue, and the plasma flows as it does at 120 ms a row.
TEST(Show, FollowsTheCuesOfASongAtAnotherTempo) {
  host::ShowOptions options;
  options.maxSeconds = 200;
  host::ShowRunner runner(options);
  dubla::System& s = runner.system();
  s.platform.AddMemoryFile(std::string(dubla::DataFileName), support::DataFile(12, 4, 150));
  showtest::ShowWatch watch(s);
  runner.SetFrameSink(&watch);

  const host::ShowOutcome outcome = runner.Run();
  ASSERT_FALSE(outcome.timeLimitReached);
  EXPECT_EQ(outcome.exitCode, 0);
  // A row is 4 ticks of 10000 / 150 quarter-milliseconds.
  ASSERT_GT(watch.positions.size(), 100u);
  EXPECT_NEAR(double(watch.positions[100].time - watch.positions[99].time), double(machine::MsToClocks(66)), 2400.0);

  showtest::ExpectScriptFollowed(watch);
  showtest::ExpectFlashAndPlasmaOnScreen(watch);
}

}  // namespace

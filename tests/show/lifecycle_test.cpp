#include "show/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/console_capture.h"
#include "show_watch.h"
#include "support/test_data.h"
#include "system.h"

namespace {

using dubla::CreditLines;
using dubla::System;
using dubla::WarningLines;
using showtest::ExpectScreenRows;
using showtest::ScreenRows;
using showtest::Utf8Lines;

// What the monitor showed at a few moments of the run.
struct Watch : machine::FrameSink {
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override {
    if (vga.Mode() == 0x03 && time < machine::MsToClocks(10000)) lastWarningScreen = showtest::ScreenRows(text);
    if (vga.Mode() == 0x13 && !firstGraphics) {
      firstGraphics = time;
      firstGraphicsDac = vga.Dac();
    }
  }
  std::vector<std::string> lastWarningScreen;
  uint64_t firstGraphics = 0;
  std::array<uint8_t, 768> firstGraphicsDac{};
};

struct LifecycleTest : ::testing::Test {
  LifecycleTest() {
    s.pc.text().SetConsoleSink(&console);
    s.pc.vga().SetFrameSink(&watch);
    s.events.mode = [this](uint8_t mode) { modes.emplace_back(mode, s.pc.Now()); };
    s.platform.SetReportSink([this](std::string_view line) { report += line; });
    s.events.palette = [this](std::string_view) {
      if (++uploads == 1) heapAtFirstPicture = s.platform.HeapInUse();
    };
    s.events.step = [this](int n) { steps.push_back(n); };
  }
  int Run() {
    try {
      dubla::RunShow(s);
    } catch (const dubla::ProgramExit& e) {
      return e.code;
    }
    ADD_FAILURE() << "RunShow returned";
    return -1;
  }
  System s;
  host::ConsoleCapture console;
  Watch watch;
  std::vector<std::pair<uint8_t, uint64_t>> modes;
  std::string report;
  int uploads = 0;
  uint64_t heapAtFirstPicture = 0;
  std::vector<int> steps;
};

TEST_F(LifecycleTest, WarningForTenSecondsThenPicturesThenCredits) {
  s.platform.AddMemoryFile("dubla.dat", support::DataFile());
  EXPECT_EQ(Run(), 0);

  ExpectScreenRows(watch.lastWarningScreen, WarningLines);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(modes.front().first, 0x13);
  EXPECT_EQ(modes.front().second, machine::MsToClocks(10000));  // the warning's ten seconds
  EXPECT_EQ(modes.back().first, 0x03);
  EXPECT_GT(watch.firstGraphics, machine::MsToClocks(10000));
  // Picture 0's palette, but for the entries the opening has already set.
  for (int e = 0; e < 256; ++e) {
    if (e == 0 || (e >= 6 && e <= 13) || e == 255) continue;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(watch.firstGraphicsDac[e * 3 + c], support::PalettePick(0, e * 3 + c)) << e;
  }
  EXPECT_EQ(heapAtFirstPicture, 3u * 64000u);
  ASSERT_EQ(steps.size(), 39u);
  EXPECT_EQ(steps.back(), 39);
  EXPECT_EQ(s.player.MusicPlaying, 0);

  ExpectScreenRows(ScreenRows(s.pc.text()), CreditLines);
  EXPECT_EQ(s.pc.vga().Mode(), 0x03);
  EXPECT_EQ(console.Text(), Utf8Lines(WarningLines) + Utf8Lines(CreditLines));
  EXPECT_NE(console.Text().find("esiintymistä tuhmissa paikoissa ym. \n"), std::string::npos);
  EXPECT_EQ(s.platform.HeapInUse(), 0u);
  for (const uint8_t* b : s.show.FrameBuffers) EXPECT_EQ(b, nullptr);
}

TEST_F(LifecycleTest, MissingDataFileEndsWithLoadErrorBeforeAnyScene) {
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(uploads, 3);  // the pictures were "loaded" all the same
  EXPECT_EQ(s.pc.vga().Mode(), 0x13);
  EXPECT_EQ(s.platform.HeapInUse(), 3u * 64000u);  // not released on this path
  EXPECT_EQ(console.Text(), Utf8Lines(WarningLines) + "Load error!\n");
}

TEST_F(LifecycleTest, FrameBuffersComeBeforeThePicturesAndHeapExhaustionEndsWith203) {
  s.platform.AddMemoryFile("dubla.dat", support::DataFile());
  s.platform.SetHeapLimit(2 * 64000 + 63999);
  EXPECT_EQ(Run(), dubla::ExitOutOfMemory);
  EXPECT_EQ(uploads, 0);               // no picture was read
  EXPECT_EQ(s.pc.vga().Mode(), 0x13);  // left in graphics, nothing released
  EXPECT_EQ(s.platform.HeapInUse(), 2u * 64000u);
  EXPECT_NE(report.find("203"), std::string::npos);
}

}  // namespace

#include "record/frame_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "machine/pc.h"
#include "machine/text_screen.h"
#include "machine/vga.h"
#include "support/files.h"
#include "support/rgb_png.h"

namespace {

namespace fs = std::filesystem;

struct FrameRecorderTest : ::testing::Test {
  FrameRecorderTest() { vga.SetMode(0x13, 0); }
  size_t Files() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

  support::TempFolder folder{"frames"};
  fs::path dir = folder.path();
  machine::Vga vga;
  machine::TextScreen text;
};

// Each change to what the monitor shows makes a new frame; a scan-out of
// the same picture makes none.
TEST_F(FrameRecorderTest, ChangedWritesOnlyWhatTheMonitorShowsDifferently) {
  record::FrameRecorder frames(record::FrameChoice::Changed, dir.string());
  std::array<uint8_t, 4096> font{};
  font['A' * 16 + 8] = 0xFF;
  font['B' * 16 + 8] = 0x0F;
  vga.SetFont(font.data());
  vga.SetFrameSink(&frames);
  const auto scan = [&] { vga.ScanOut(text, vga.NextScanOut()); };
  scan();
  scan();
  EXPECT_EQ(frames.FramesWritten(), 1u);
  // Written at a time before the frame's first line: all of it shows the change.
  vga.Out8(0x3C8, 200, 0);
  vga.Out8(0x3C9, 1, 0);  // one DAC level
  scan();
  vga.VideoMemory()[63999] = 7;  // one pixel
  scan();
  vga.Out8(0x3D4, 9, 0);
  vga.Out8(0x3D5, 0x43, 0);  // rows four lines high
  scan();
  scan();
  EXPECT_EQ(frames.FramesWritten(), 4u);
  // Memory written above the beam: this frame shows it as it was, the next one shows it.
  vga.CatchUp(text, vga.NextScanOut() - 1000);
  vga.VideoMemory()[0] = 9;
  scan();
  EXPECT_EQ(frames.FramesWritten(), 4u);
  scan();
  EXPECT_EQ(frames.FramesWritten(), 5u);
  vga.SetMode(0x03, 0);
  scan();
  text.Teletype('A');  // a text cell
  scan();
  scan();
  EXPECT_EQ(frames.FramesWritten(), 7u);
  const uint64_t end = vga.NextScanOut() - 2000;
  frames.Finish(vga, text, end);  // nothing new since the last scan-out
  EXPECT_EQ(frames.FramesWritten(), 7u);
  vga.CatchUp(text, end);  // the frame in progress, taken before the change, is not the screen as left
  text.Teletype('B');
  frames.Finish(vga, text, end + 1);
  EXPECT_EQ(frames.FramesWritten(), 8u);
  EXPECT_EQ(Files(), 8u);
  EXPECT_TRUE(frames.Error().empty());
}

TEST_F(FrameRecorderTest, AllAndNoneAndTheFileNames) {
  record::FrameRecorder all(record::FrameChoice::All, dir.string());
  record::FrameRecorder none(record::FrameChoice::None, dir.string());
  for (uint64_t t : {17045u, 34090u, 51135u}) {
    all.OnScanOut(vga, text, t);
    none.OnScanOut(vga, text, t);
  }
  EXPECT_EQ(all.FramesWritten(), 3u);
  EXPECT_EQ(none.FramesWritten(), 0u);
  EXPECT_TRUE(fs::exists(dir / "000000014.png"));
  EXPECT_EQ(record::FrameFileName(machine::PitHz * 123456 / 1000 + 1), "000123456.png");

  record::FrameRecorder broken(record::FrameChoice::All, (dir / "missing").string());
  broken.OnScanOut(vga, text, 1);
  EXPECT_EQ(broken.FramesWritten(), 0u);
  EXPECT_NE(broken.Error().find("missing"), std::string::npos);
}

// A palette change while the beam runs: the PNG (RGB, as one palette cannot
// hold the frame) and the video show each line in the colours it was scanned in.
TEST_F(FrameRecorderTest, AFrameOfTwoPalettesIsWrittenAsTheLinesShowedIt) {
  std::FILE* video = std::tmpfile();
  ASSERT_NE(video, nullptr);
  record::FrameRecorder frames(record::FrameChoice::All, dir.string(), video);
  std::fill_n(vga.VideoMemory(), machine::Vga::VideoMemorySize, 1);
  const auto setColour1 = [&](uint8_t level, uint64_t at) {
    vga.Out8(0x3C8, 1, at);
    for (int c = 0; c < 3; ++c) vga.Out8(0x3C9, level, at);
  };
  setColour1(63, 0);
  setColour1(21, vga.NextScanOut() * 200 / machine::LinesPerFrame + 1);  // from line 201
  frames.OnScanOut(vga, text, vga.NextScanOut());
  ASSERT_EQ(frames.FramesWritten(), 1u);

  const support::RgbPicture png = support::ReadRgbPng(dir / record::FrameFileName(vga.NextScanOut()));
  ASSERT_EQ(png.rgb.size(), size_t(640 * 400 * 3));
  std::vector<uint8_t> piped(png.rgb.size());
  std::rewind(video);
  ASSERT_EQ(std::fread(piped.data(), 1, piped.size(), video), piped.size());
  std::fclose(video);
  EXPECT_EQ(piped, png.rgb);
  for (int line = 0; line < 400; ++line)
    ASSERT_EQ(png.rgb[size_t(line) * 640 * 3], line <= 200 ? 0xFF : 0x55) << "line " << line;
}

}  // namespace

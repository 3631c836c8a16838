#include "record/frame_recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "machine/pc.h"
#include "machine/text_screen.h"
#include "machine/vga.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

struct FrameRecorderTest : ::testing::Test {
  FrameRecorderTest() { vga.SetMode(0x13); }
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
  vga.Out8(0x3C8, 200);
  vga.Out8(0x3C9, 1);  // one DAC level
  scan();
  vga.VideoMemory()[63999] = 7;  // one pixel
  scan();
  vga.Out8(0x3D4, 9);
  vga.Out8(0x3D5, 0x43);  // rows four lines high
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
  vga.SetMode(0x03);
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

}  // namespace

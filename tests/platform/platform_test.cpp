/*
 * Drives the Platform's file calls, heap and delay on an emulated Pc, and checks both ways a
 * failed file call can end. An unchecked call leaves its code pending, and IoStatus hands that
 * code out and clears it; a checked one throws ProgramExit with the code, after the report sink
 * has been given its text. Files come mostly from AddMemoryFile, so seeks and reads have known
 * bytes under them; one test goes to the disk.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/files.h"

namespace {

using dubla::IoCheck;
using dubla::Platform;
using dubla::ProgramExit;

// gtest builds a new fixture for each test, so pending codes, added files and the heap limit do
// not pass from one test to the next.
struct PlatformTest : ::testing::Test {
  PlatformTest() : pc(Config()), platform(pc) {
    platform.SetReportSink([this](std::string_view s) { report += s; });
  }
  static machine::PcConfig Config() {
    machine::PcConfig c;
    c.gf1.present = false;
    return c;
  }
  machine::Pc pc;
  Platform platform;
  std::string report;
};

TEST_F(PlatformTest, UncheckedFailureStaysPendingUntilQueried) {
  dubla::File f;
  platform.FileOpen(f, "no-such-file.dat", IoCheck::Unchecked);
  uint8_t buffer[4] = {7, 7, 7, 7};
  platform.FileRead(f, buffer, 4, IoCheck::Unchecked);  // not open: does nothing
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(platform.IoStatus(), dubla::IoFileNotOpen);
  EXPECT_EQ(platform.IoStatus(), 0);
}

TEST_F(PlatformTest, SuccessLeavesAPendingCodeAsItWas) {
  platform.AddMemoryFile("a.dat", {1, 2, 3});
  dubla::File f;
  platform.FileOpen(f, "a.dat", IoCheck::Unchecked);
  uint8_t buffer[8] = {};
  platform.FileRead(f, buffer, 8, IoCheck::Unchecked);  // short: fills what it can
  EXPECT_EQ(buffer[2], 3);
  platform.FileSeek(f, 0, IoCheck::Unchecked);  // succeeds
  platform.FileClose(f, IoCheck::Unchecked);
  // The short read's code outlasts the seek and the close that follow it.
  EXPECT_EQ(platform.IoStatus(), dubla::IoReadError);
}

// Seeks within a three-byte file and beyond it, each followed by a read.
TEST_F(PlatformTest, SeekAndReadAroundTheEndOfTheFile) {
  struct Case {
    const char* name;
    uint32_t position, count;
    uint16_t status;
    uint8_t first;  // the first byte read, when any arrives
  };
  const Case cases[] = {
      {"from the start", 0, 3, 0, 1},
      {"the last byte", 2, 1, 0, 3},
      {"nothing at the end", 3, 0, 0, 0},
      {"a byte at the end", 3, 1, dubla::IoReadError, 0},
      // Whether the seek or the read fails, the pair reports it.
      {"a byte past the end", 4, 1, dubla::IoReadError, 0},
  };
  platform.AddMemoryFile("a.dat", {1, 2, 3});
  for (const Case& c : cases) {
    dubla::File f;
    platform.FileOpen(f, "a.dat", IoCheck::Unchecked);
    uint8_t buffer[4] = {};
    platform.FileSeek(f, c.position, IoCheck::Unchecked);
    platform.FileRead(f, buffer, c.count, IoCheck::Unchecked);
    // Asking also clears the code, so a failing case leaves nothing behind for the next one.
    EXPECT_EQ(platform.IoStatus(), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(buffer[0], c.first) << c.name;
    }
  }
  dubla::File f;
  platform.FileOpen(f, "a.dat", IoCheck::Checked);
  EXPECT_NO_THROW(platform.FileSeek(f, 3, IoCheck::Checked)) << "the end of a file is a place to seek to";
}

TEST_F(PlatformTest, CheckedFailureEndsWithTheErrorCode) {
  platform.AddMemoryFile("a.dat", {1, 2, 3});
  dubla::File f;
  platform.FileOpen(f, "a.dat", IoCheck::Checked);
  uint8_t buffer[8];
  try {
    platform.FileRead(f, buffer, 8, IoCheck::Checked);
    FAIL() << "short read did not end the program";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, dubla::IoReadError);
  }
  EXPECT_NE(report.find("Runtime error 100"), std::string::npos);
  EXPECT_THROW(platform.FileOpen(f, "missing", IoCheck::Checked), ProgramExit);
}

TEST_F(PlatformTest, SeekPastTheEndSucceedsAndTheReadThereFails) {
  platform.AddMemoryFile("a.dat", {1, 2, 3});
  dubla::File f;
  platform.FileOpen(f, "a.dat", IoCheck::Checked);
  platform.FileSeek(f, 1000, IoCheck::Checked);
  // A count of zero asks for nothing, so position 1000 of a three-byte file is no error and the
  // null buffer is never written.
  platform.FileRead(f, nullptr, 0, IoCheck::Checked);
  EXPECT_EQ(platform.IoStatus(), 0);
  uint8_t buffer[2] = {7, 7};
  platform.FileRead(f, buffer, 2, IoCheck::Unchecked);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(platform.IoStatus(), dubla::IoReadError);
}

// The show opens its data file five times; the disk sees one read, and a
// folder or an unreadable file is a file that cannot be opened.
TEST_F(PlatformTest, ADiskFileIsReadOncePerRun) {
  const support::TempFolder folder("platform");
  const std::string path = (folder / "once.dat").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("abc", f);
  std::fclose(f);
  dubla::File file;
  platform.FileOpen(file, path, IoCheck::Checked);
  // With the file gone from the disk, the second open can succeed only from what the first one
  // kept.
  std::remove(path.c_str());
  platform.FileOpen(file, path, IoCheck::Checked);
  uint8_t buffer[3] = {};
  platform.FileRead(file, buffer, 3, IoCheck::Checked);
  EXPECT_EQ(buffer[2], 'c');
  // Linux lets both be opened but not read from the start, so a successful open on the host is not
  // enough to report success here.
  for (const char* unopenable : {"/", "/proc/self/mem"}) {
    platform.FileOpen(file, unopenable, IoCheck::Unchecked);
    EXPECT_EQ(platform.IoStatus(), dubla::IoFileNotFound) << unopenable;
  }
}

TEST_F(PlatformTest, HeapLimitEndsWith203) {
  // Two blocks of 64000 fill this limit exactly, so the single byte after them is the first
  // request to fail.
  platform.SetHeapLimit(128000);
  uint8_t* a = platform.HeapAlloc(64000);
  uint8_t* b = platform.HeapAlloc(64000);
  EXPECT_EQ(a[0] | a[63999] | b[0], 0);  // blocks come zeroed
  try {
    platform.HeapAlloc(1);
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 203);
  }
  platform.HeapFree(a, 64000);
  EXPECT_NO_THROW(platform.HeapAlloc(1));
  // 128000 - 64000 + 1: the refused byte was not counted.
  EXPECT_EQ(platform.HeapInUse(), 64001u);
}

TEST_F(PlatformTest, DelayPassesVirtualTime) {
  const uint64_t start = pc.Now();
  // A thousand waits of 1 ms must add up to exactly one second of clocks, so any fraction of a
  // clock left over by one call has to be carried into later ones.
  for (int i = 0; i < 1000; ++i) platform.DelayMs(1);
  EXPECT_EQ(pc.Now() - start, machine::PitHz);  // no drift from rounding
}

}  // namespace

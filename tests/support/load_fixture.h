// A system arranged the way player initialisation leaves it for a load.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/module_builder.h"
#include "system.h"

namespace dubla::testing {

// The empty sink goes in first, so that what the later steps report is dropped too.
inline void PrepareForLoad(System& s) {
  s.platform.SetReportSink([](std::string_view) {});
  GusDetect(s);
  GusReset(s);
  PlayerInit(s);
}

inline void Load(System& s, const Bytes& file, const std::string& name = "song") {
  s.platform.AddMemoryFile(name, file);
  LoadModule(s, name);
}

// The exit code when the load ends the program, -1 when it returns.
inline int LoadExitCode(System& s, const Bytes& file) {
  // Exceptions other than ProgramExit pass through and fail the test.
  try {
    Load(s, file);
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return -1;
}

// Cells lie row by row: with 4 channels, row 2, channel 1 is cell 2 * 4 + 1 = 9. The reference
// points into the block the store returned, not at a copy.
inline const PatternCell& CellOf(System& s, int pattern, int row, int channel) {
  const uint8_t* block = s.load.store.PatternAddress(s, uint16_t(pattern));
  EXPECT_NE(block, nullptr);
  return reinterpret_cast<const PatternCell*>(block)[row * s.song.SongChannels + channel];
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareForLoad(s); }
  // Qualified, since the member hides the namespace's function of the same name.
  void Load(const Bytes& file) { testing::Load(s, file); }
  const PatternCell& Cell(int pattern, int row, int channel) { return CellOf(s, pattern, row, channel); }
  System s;
};

}  // namespace dubla::testing

namespace dubla {
// GoogleTest finds this by argument-dependent lookup, hence the outer namespace. The casts keep
// byte-sized fields from printing as characters.
inline void PrintTo(const PatternCell& c, std::ostream* os) {
  *os << "{note " << int(c.note) << ", ins " << int(c.instrument) << ", vol " << int(c.volume) << ", cmd "
      << int(c.command) << ", param " << int(c.param) << "}";
}
}  // namespace dubla

// Damaged and hostile module files, each through the load, a few seconds of
// playback on the emulated card and the stop: a status, the fatal I/O
// report, or playback, and never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "support/module_builder.h"
#include "support/test_data.h"
#include "system.h"

namespace dubla::testing {
namespace {

// Feeds deliberately broken modules and shortened data files to the emulated program and checks
// that each ends in the way laid down for it. A table pairs a name and a function that builds the
// bytes with an expected outcome; the parameterised test builds them, plays them for two seconds
// and compares. Most cases start from one small valid MOD or S3M and change one thing, either in
// its description before building or in the finished bytes. A second, separate test cuts the data
// file at several lengths and runs the whole show on it.
enum class Outcome { Status, Fatal, Plays };

// The bytes are built only when the case runs, so listing the tests costs little. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct Hostile {
  std::string name;
  std::function<Bytes()> make;
  Outcome outcome;
  int value = 0;  // the status, the exit code, or the least number of position changes
  // Stays zero except in the two cases that expect ExitOutOfMemory.
  uint64_t heapLimit = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Hostile;
// without it a failure would print the struct's raw bytes.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// The base MOD that the cases alter. It has to play as it stands, or a case would fail for a
// reason other than its own change.
ModFile Mk() {
  ModFile m;
  m.samples = {ModSample{200, 0, 64, 10, 50}};
  // The sample number is split over two bytes: the high nibble 1 of 0x11 and the high nibble 1 of
  // 0x10 make 0x11, or 17. The period is the 0x1 left over with 0xAC, 0x1AC = 428. The file
  // defines one sample, so this cell names an undefined one.
  m.cells[{0, 0, 0}] = {0x11, 0xAC, 0x10, 0x00};  // period 428, sample 17
  // Here the nibbles are 0 and 1, which names sample 1, the one that is defined.
  m.cells[{0, 1, 1}] = {0x01, 0xAC, 0x10, 0x00};
  return m;
}

S3mFile Scrm() {
  S3mFile m;
  m.instruments = {S3mInstrument{1, 3000, 0, 3000, 64, 1}};
  // 0x20 announces a note and instrument on channel 0, 0x40 is the lowest note of octave 4, and 1
  // is the instrument. All 64 rows are then closed, so the pattern is complete.
  m.patterns = {Packed{}.Entry({0x20, 0x40, 1}).EndRows(64).bytes};
  return m;
}

// Works on its own copy. A size above the length would pad with zeros instead of cutting, so
// callers must stay below what was built.
Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// Changes the description before Build, so the file is laid out from the changed values. The
// change is copied into the returned function, which outlives the argument and is called later.
template <class F>
std::function<Bytes()> ModWith(F change) {
  return [change] {
    ModFile m = Mk();
    change(m);
    return m.Build();
  };
}

template <class F>
std::function<Bytes()> S3mWith(F change) {
  return [change] {
    S3mFile m = Scrm();
    change(m);
    return m.Build();
  };
}

// Changes the finished bytes instead, so nothing is laid out again and a count or pointer can
// contradict the rest of the file. Offsets used here depend on the layout that Scrm gives.
template <class F>
std::function<Bytes()> S3mBytes(F change) {
  return [change] {
    Bytes b = Scrm().Build();
    change(b);
    return b;
  };
}

constexpr int ReadError = IoReadError;
// Where the fixture's S3M keeps its one instrument parapointer (two orders).
constexpr size_t InstrumentPara = 96 + 2;
// The pointer is a little-endian count of 16-byte paragraphs: bytes 0x10 0x00 give 16 * 16 = 256.
// It is right only while the fixture has two orders, and must be read before a case overwrites the
// pointer.
size_t InstrumentAt(const Bytes& b) { return size_t(b[InstrumentPara] | b[InstrumentPara + 1] << 8) * 16; }
// Six speed-6 rows at tempo 125 take 0.72 s; playback runs 2 s.
constexpr int Rows = 6;

// The table is built on the first call, which comes from the suite's registration during static
// initialisation. Being local to the function, it is ready whenever that happens.
const std::vector<Hostile>& Cases() {
  static const std::vector<Hostile> cases = {
      {"EmptyFile", [] { return Bytes{}; }, Outcome::Status, LoadBadFile},
      {"FortySevenBytes", [] { return Bytes(47, 0); }, Outcome::Status, LoadBadFile},
      {"FortyEightBytesGoToTheModLoader", [] { return Bytes(48, 0); }, Outcome::Status, LoadBadFile},
      {"ModHeaderCutAt1083", [] { return Cut(Mk().Build(), 1083); }, Outcome::Status, LoadBadFile},
      {"ModCutInsideThePatterns", [] { return Cut(Mk().Build(), 1084 + 1000); }, Outcome::Fatal, ReadError},
      {"ModCutInsideTheSamples", [] { return Cut(Mk().Build(), 1084 + 1024 + 100); }, Outcome::Fatal, ReadError},
      {"S3mHeaderCutAt499", [] { return Cut(Scrm().Build(), 499); }, Outcome::Status, LoadBadFile},
      {"S3mInstrumentHeaderCutByTheEnd",
       S3mBytes([](Bytes& b) { PutLe16(b, InstrumentPara, uint16_t((b.size() - 40) / 16)); }), Outcome::Fatal,
       ReadError},
      {"S3mCutInsideTheSample",
       [] {
         // One build serves both the bytes and the length, and the header goes on stating the full
         // sample, so the read comes up 100 bytes short.
         Bytes b = Scrm().Build();
         return Cut(b, b.size() - 100);
       },
       Outcome::Fatal, ReadError},
      {"ModTag33Channels", ModWith([](ModFile& m) { m.tag = "33CH"; }), Outcome::Status, LoadTooManyChannels},
      {"ModTag99Channels", ModWith([](ModFile& m) { m.tag = "99CH"; }), Outcome::Status, LoadTooManyChannels},
      {"ModTag32Channels", ModWith([](ModFile& m) { m.tag = "32CH", m.channels = 32; }), Outcome::Plays, Rows},
      {"ModTagZeroChannels", ModWith([](ModFile& m) { m.tag = "00CH", m.channels = 0, m.cells.clear(); }),
       Outcome::Status, LoadBadFile},
      {"ModTagNegativeChannels", ModWith([](ModFile& m) { m.tag = "-1CH", m.channels = 0, m.cells.clear(); }),
       Outcome::Status, LoadBadFile},
      {"ModOrderAbove127", ModWith([](ModFile& m) {
         // 128 is the first value refused; the next case fills the list with 127 and must play.
         m.orders = {0, 128};
       }),
       Outcome::Status, LoadBadFile},
      {"ModEveryOrder127", ModWith([](ModFile& m) { m.orders.assign(128, 127); }), Outcome::Plays, Rows},
      {"ModSongLengthZero", ModWith([](ModFile& m) { m.songLength = 0; }), Outcome::Plays, Rows},
      {"ModSongLength255", ModWith([](ModFile& m) { m.songLength = 255; }), Outcome::Plays, Rows},
      {"ModSpeedZero", ModWith([](ModFile& m) {
         // Effect F with parameter 0 sets the speed to zero. The song may stand still, so no
         // position change is required.
         m.cells[{0, 0, 2}] = {0, 0, 0x0F, 0x00};
       }),
       Outcome::Plays, 0},
      {"ModInstrument255", ModWith([](ModFile& m) {
         // High nibbles F and F give sample 255, far past the 31 a MOD can describe; the period
         // stays 428.
         m.cells[{0, 2, 3}] = {0xF1, 0xAC, 0xF0, 0x00};
       }),
       Outcome::Plays, Rows},
      {"ModLoopStartPastTheSample",
       ModWith([](ModFile& m) { m.samples[0].loopStartWords = 60000, m.samples[0].loopLengthWords = 100; }),
       Outcome::Plays, Rows},
      {"ModLoopPastTheSample", ModWith([](ModFile& m) { m.samples[0].loopLengthWords = 65535; }), Outcome::Plays, Rows},
      {"ModLongestSamples", ModWith([](ModFile& m) {
         // 65535 words is the most a 16-bit length holds, 131,070 bytes a sample and 1,179,630 for
         // the nine.
         m.samples.assign(9, ModSample{65535, 0, 64, 0, 65535});
       }),
       Outcome::Plays, Rows},
      {"ModFinetuneAndVolumeBeyondTheirRange",
       ModWith([](ModFile& m) { m.samples[0].fineTune = 0xFF, m.samples[0].volume = 0xFF; }), Outcome::Plays, Rows},
      {"S3mNoOrders", S3mWith([](S3mFile& m) { m.orders.clear(); }), Outcome::Plays, Rows},
      {"S3mOnlySkipMarkers", S3mWith([](S3mFile& m) { m.orders.assign(8, 254); }), Outcome::Plays, 0},
      {"S3mEndMarkerFirst", S3mWith([](S3mFile& m) {
         m.orders = {255, 255};
       }),
       Outcome::Plays, 0},
      {"S3mOrdersOfUnstoredPatterns", S3mWith([](S3mFile& m) {
         // Pattern 0 is real, 100 and 200 are not in the file, and 255 ends the list. The song
         // must still move on through its rows.
         m.orders = {0, 100, 200, 255};
       }),
       Outcome::Plays, Rows},
      {"S3mOrdNumAtItsMaximum", S3mBytes([](Bytes& b) { PutLe16(b, 32, 0xFFFF); }), Outcome::Fatal, ReadError},
      {"S3mInsNumAtItsMaximum", S3mBytes([](Bytes& b) { PutLe16(b, 34, 0xFFFF); }), Outcome::Fatal, ReadError},
      {"S3mPatNumAtItsMaximum", S3mBytes([](Bytes& b) {
         // 65535 pattern pointers of two bytes would need 131,070 bytes, far more than this small
         // file has, so reading the table runs into its end.
         PutLe16(b, 36, 0xFFFF);
         b[53] = 252;
       }),
       Outcome::Fatal, ReadError},
      {"S3mCountsZero", S3mBytes([](Bytes& b) { PutLe16(b, 32, 0), PutLe16(b, 34, 0), PutLe16(b, 36, 0); }),
       Outcome::Plays, Rows},
      {"S3mInstrumentParapointerPastTheEnd", S3mBytes([](Bytes& b) { PutLe16(b, InstrumentPara, 0xFFFF); }),
       Outcome::Fatal, ReadError},
      {"S3mPatternParapointerPastTheEnd", S3mBytes([](Bytes& b) { PutLe16(b, InstrumentPara + 2, 0xFFFF); }),
       Outcome::Fatal, ReadError},
      {"S3mSampleDataPastTheEnd", S3mBytes([](Bytes& b) { b[InstrumentAt(b) + 13] = 0xFF; }), Outcome::Fatal,
       ReadError},
      // An empty sample may point just past the last byte: nothing is read there.
      {"S3mEmptySampleAtTheEndOfTheFile", S3mBytes([](Bytes& b) {
         const size_t h = InstrumentAt(b);
         PutLe32(b, h + 16, 0);
         b[h + 31] = 0;  // not looped
         // The data pointer is 24 bits of paragraphs, its high byte at 13 and its low word at 14.
         // A 4096-byte file would give 256: high byte 0, low word 0x0100.
         b[h + 13] = uint8_t(b.size() / 16 >> 16);
         PutLe16(b, h + 14, uint16_t(b.size() / 16));
       }),
       Outcome::Plays, Rows},
      // A seek past the end is no error by itself; only a read there fails.
      {"S3mEmptySampleDataPastTheEnd",
       S3mBytes([](Bytes& b) { b[InstrumentAt(b) + 13] = 0xFF, PutLe32(b, InstrumentAt(b) + 16, 0); }), Outcome::Plays,
       Rows},
      {"ModTagWithAPlusSign", ModWith([](ModFile& m) { m.tag = "+8CH", m.channels = 8; }), Outcome::Plays, Rows},
      {"S3mPackedLengthAtItsMaximum", S3mWith([](S3mFile& m) { m.lengthWords[0] = 0xFFFF; }), Outcome::Fatal,
       ReadError},
      {"S3mPackedLengthZero", S3mWith([](S3mFile& m) { m.lengthWords[0] = 0; }), Outcome::Plays, Rows},
      // Both work buffers fit, the first pattern block does not.
      {"ModWithoutRoomForItsPatterns", [] { return Mk().Build(); }, Outcome::Fatal, ExitOutOfMemory,
       WorkBufferSize + PatternBufferSize + 100},
      {"S3mWithoutRoomForTheWorkBuffers", [] { return Scrm().Build(); }, Outcome::Fatal, ExitOutOfMemory, 9000},
      {"S3mNoChannels", S3mWith([](S3mFile& m) { m.channelSettings.fill(255); }), Outcome::Plays, Rows},
      {"S3mEveryChannel", S3mWith([](S3mFile& m) { m.channelSettings.fill(0); }), Outcome::Plays, Rows},
      {"S3mTempoAndSpeedZero", S3mWith([](S3mFile& m) { m.tempo = 0, m.speed = 0; }), Outcome::Plays, 0},
      {"S3mInstrument255AndNote0xFF", S3mWith([](S3mFile& m) {
         // Note 0x9F has semitone 15 where an octave ends at 11, and 255 and 99 both name
         // instruments the file lacks. 0xFF is the value for no note.
         m.patterns = {Packed{}.Entry({0x21, 0x9F, 255}).Entry({0x22, 0xFF, 99}).EndRows(64).bytes};
       }),
       Outcome::Plays, Rows},
      {"S3mLoopPastTheSample",
       S3mWith([](S3mFile& m) { m.instruments[0].loopStart = 5000, m.instruments[0].loopEnd = 0xFFFFFFF0; }),
       Outcome::Plays, Rows},
      {"S3mSampleRateZeroAndLoudest",
       S3mWith([](S3mFile& m) { m.instruments[0].c4Speed = 0, m.instruments[0].volume = 255; }), Outcome::Plays, Rows},
      {"S3mSampleRateAtItsMaximum", S3mWith([](S3mFile& m) { m.instruments[0].c4Speed = 0xFFFFFFFF; }), Outcome::Plays,
       Rows},
      {"S3mLengthBeyondTheFile", S3mBytes([](Bytes& b) { PutLe32(b, InstrumentAt(b) + 16, 0x00FFFFFF); }),
       Outcome::Fatal, ReadError},
      {"S3mNegativeLengthIsEmpty", S3mBytes([](Bytes& b) { PutLe32(b, InstrumentAt(b) + 16, 0xFFFFFFFF); }),
       Outcome::Plays, Rows},
      // Two 600 KB samples: more than the card's memory holds.
      {"S3mSamplesBeyondCardMemory", S3mWith([](S3mFile& m) {
         m.instruments.assign(2, S3mInstrument{1, 600000, 0, 600000, 64, 1});
       }),
       Outcome::Plays, Rows},
  };
  return cases;
}

class HostileInputTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInputTest, GetsItsDefinedOutcome) {
  const Hostile& h = GetParam();
  const Bytes bytes = h.make();
  const fuzz::ModuleOutcome out = fuzz::PlayModule(bytes.data(), bytes.size(), 2.0, h.heapLimit);
  // An exit code of -1 means the program did not exit by itself, so Status and Plays both require
  // it. Fatal compares the exit code alone.
  switch (h.outcome) {
    case Outcome::Status:
      EXPECT_EQ(out.exitCode, -1);
      EXPECT_EQ(out.status, h.value);
      EXPECT_FALSE(out.loaded);
      break;
    case Outcome::Fatal:
      EXPECT_EQ(out.exitCode, h.value);
      break;
    case Outcome::Plays:
      EXPECT_EQ(out.exitCode, -1);
      EXPECT_TRUE(out.loaded) << "status " << out.status;
      // For cases with value 0 this holds for any count; what they prove is that the module loads
      // and playback survives.
      EXPECT_GE(out.rowsPlayed, uint32_t(h.value));
      break;
  }
}

// The generator names each test after its case instead of its index, so reordering the table does
// not rename tests.
INSTANTIATE_TEST_SUITE_P(Modules, HostileInputTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace dubla::testing

namespace dubla::testing {
namespace {

struct HostileDataFile {
  const char* name;
  size_t keep;  // bytes of the good data file kept
  bool runs;    // reaches the scenes (cut off by the time limit); else exit code 1
};

// The data file's pictures are read unchecked: a short file leaves an error
// pending, which the module's format test picks up ("Load error!", exit 1).
TEST(HostileDataFileTest, ShortFilesEndWithTheLoadErrorAndAWholeOneRuns) {
  const Bytes good = support::DataFile();
  // keep must not exceed the size of the good file, since it is passed as the length of that
  // buffer. The cuts take away everything, the whole picture area, and a single last byte, the
  // smallest shortage there is.
  const HostileDataFile cases[] = {
      {"whole", good.size(), true},
      {"empty", 0, false},
      {"module only", PictureAreaOffset, false},
      {"last picture cut", good.size() - 1, false},
  };
  for (const HostileDataFile& c : cases) {
    const fuzz::ShowOutcome out = fuzz::RunDataFile(good.data(), c.keep, 14.0);
    EXPECT_EQ(out.timeLimitReached, c.runs) << c.name;
    // The whole file is stopped by the 14-second limit while still running, so its exit code is
    // not compared.
    if (!c.runs) {
      EXPECT_EQ(out.exitCode, 1) << c.name;
    }
  }
}

}  // namespace
}  // namespace dubla::testing

// What --info and --info --json report for small modules, and why a module
// does not load.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "dubla_play/play_info.h"
#include "machine/pc.h"
#include "support/module_builder.h"

namespace dubla_play {
namespace {

using dubla::testing::Bytes;
using dubla::testing::ModFile;
using dubla::testing::ModSample;
using dubla::testing::Packed;
using dubla::testing::S3mFile;
using dubla::testing::S3mInstrument;

// Builds small MOD and S3M images in memory and checks the figures, text, JSON and refusal
// messages that come out of them. Tests that expect a module to load pass its bytes through this
// helper, which runs AnalyseModule and puts the refusal text in the failure message. A refused
// module yields a default ModuleInfo, so the calling test goes on to fail on its own figures
// instead of reading an empty optional. The refusal test calls AnalyseModule directly, because
// there the reason is the result.
ModuleInfo Analysed(const Bytes& bytes) {
  std::string why;
  std::optional<ModuleInfo> info = AnalyseModule(bytes, 1, why);
  EXPECT_TRUE(info) << why;
  return info.value_or(ModuleInfo{});
}

TEST(ModuleInfo, FourChannelModFigures) {
  ModFile m;
  m.songLength = 3;
  m.orders = {0, 2, 1};
  // MOD headers count in 16-bit words while the report counts in bytes: length 100 becomes 200,
  // loop start 10 becomes 20, and the loop's end is (10 + 20) * 2 = 60.
  m.samples = {ModSample{.lengthWords = 100, .volume = 48, .loopStartWords = 10, .loopLengthWords = 20, .name = "lead"},
               ModSample{.lengthWords = 8, .name = "drum"}};
  const ModuleInfo info = Analysed(m.Build());
  EXPECT_EQ(info.format, "MOD");
  EXPECT_EQ(info.variant, "M.K.");
  EXPECT_EQ(info.title, "test song");
  EXPECT_EQ(info.channels, 4);
  EXPECT_EQ(info.usedChannels, 4);
  EXPECT_EQ(info.orders, 3);
  EXPECT_EQ(info.patterns, 3);
  // The header has 31 instrument slots, and unused ones are reported too, though only two samples
  // are given here. The assertion is fatal because the lines below index the list.
  ASSERT_EQ(info.instruments.size(), 31u);
  const InstrumentInfo& lead = info.instruments[0];
  EXPECT_EQ(lead.name, "lead");
  EXPECT_EQ(lead.length, 200u);
  EXPECT_TRUE(lead.looped);
  EXPECT_EQ(lead.loopStart, 20u);
  EXPECT_EQ(lead.loopEnd, 60u);
  EXPECT_EQ(lead.volume, 48);
  EXPECT_FALSE(info.instruments[1].looped);
  // Three patterns of 64 rows at speed 6, tempo 125, and the first tick's wait.
  EXPECT_NEAR(Seconds(info.end.clocks), (20 + 3 * 64 * 6 * 20) * 1193 / 1193182.0, 0.001);
  EXPECT_EQ(info.end.reason, EndReason::Repeat);
}

TEST(ModuleInfo, ModVariants) {
  struct Case {
    std::string tag;
    int channels;
    std::string variant;
    size_t instruments;
  };
  // The instrument count follows the variant: the two tagged layouts have 31 slots, the older
  // layout 15.
  for (const Case& c : {Case{"8CHN", 8, "8CHN", 31}, Case{"16CH", 16, "16CH", 31}, Case{"", 4, "15 instruments", 15}}) {
    ModFile m;
    m.tag = c.tag;
    m.channels = c.channels;
    const ModuleInfo info = Analysed(m.Build());
    EXPECT_EQ(info.channels, c.channels) << c.variant;
    EXPECT_EQ(info.variant, c.variant);
    EXPECT_EQ(info.instruments.size(), c.instruments) << c.variant;
  }
}

S3mFile SmallS3m() {
  S3mFile f;
  // In an S3M order list 254 is a marker to skip and 255 ends the list, so two patterns play.
  f.orders = {0, 254, 1, 255};
  f.instruments = {S3mInstrument{
      .length = 1000, .loopStart = 100, .loopEnd = 900, .volume = 50, .flags = 1, .c4Speed = 22050, .name = "pad"}};
  // A note in the third channel makes three channels used.
  f.patterns = {Packed{}.Entry({0x20 | 2, 0x40, 1}).EndRows(64).bytes, Packed{}.EndRows(64).bytes};
  return f;
}

TEST(ModuleInfo, S3mFigures) {
  Bytes bytes = SmallS3m().Build();
  // The two bytes form the little-endian word 0x1320: the top digit 1 names the tracker, the other
  // three its version, 3.20.
  bytes[40] = 0x20, bytes[41] = 0x13;  // made by Scream Tracker 3.20
  const ModuleInfo info = Analysed(bytes);
  EXPECT_EQ(info.format, "S3M");
  EXPECT_EQ(info.variant, "Scream Tracker 3.20");
  EXPECT_EQ(info.channels, 4);
  EXPECT_EQ(info.usedChannels, 3);
  // The skip marker counts as an order and the end marker does not: 0, 254 and 1 make three.
  EXPECT_EQ(info.orders, 3);
  EXPECT_EQ(info.patterns, 2);
  ASSERT_EQ(info.instruments.size(), 1u);
  EXPECT_EQ(info.instruments[0].name, "pad");
  EXPECT_EQ(info.instruments[0].c4Speed, 22050u);
  EXPECT_TRUE(info.instruments[0].looped);
  // The skip marker plays nothing: two patterns.
  EXPECT_NEAR(Seconds(info.end.clocks), (20 + 2 * 64 * 6 * 20) * 1193 / 1193182.0, 0.001);
}

TEST(ModuleInfo, LengthIsMinutesSecondsAndMilliseconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Rounding to milliseconds has to come before the split into minutes and seconds: 59.9996 must
  // carry to 1:00.000, not show 60 seconds. Minutes run on past 59, with no hours field, so 3661.5
  // gives 61:01.500.
  for (const Case& c :
       {Case{0, "0:00.000"}, Case{5.25, "0:05.250"}, Case{59.9996, "1:00.000"}, Case{92.166, "1:32.166"},
        Case{185.25, "3:05.250"}, Case{3599.999, "59:59.999"}, Case{3600, "60:00.000"}, Case{3661.5, "61:01.500"}}) {
    EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
  }
  ModuleInfo info = Analysed(SmallS3m().Build());
  // Overwriting the clocks frees the expected text from the song's real length.
  info.end.clocks = 92166 * machine::PitHz / 1000;
  EXPECT_NE(InfoText(info).find("  length      1:32.166 ("), std::string::npos) << InfoText(info);
}

TEST(ModuleInfo, JsonCarriesTheFigures) {
  ModuleInfo info = Analysed(SmallS3m().Build());
  // The analysis sees only bytes, so the caller fills in the file name.
  info.file = "dir/song.s3m";
  const nlohmann::json j = nlohmann::json::parse(InfoJson(info));
  EXPECT_EQ(j["file"], "dir/song.s3m");
  EXPECT_EQ(j["format"], "S3M");
  EXPECT_EQ(j["title"], "test song");
  EXPECT_EQ(j["channels"], 4);
  EXPECT_EQ(j["used_channels"], 3);
  EXPECT_EQ(j["orders"], 3);
  EXPECT_EQ(j["patterns"], 2);
  // Here "instruments" is the count; the entries themselves are under "instrument_list".
  EXPECT_EQ(j["instruments"], 1);
  EXPECT_EQ(j["instrument_list"][0]["name"], "pad");
  EXPECT_EQ(j["instrument_list"][0]["loop_end"], 900);
  EXPECT_NEAR(j["length_seconds"].get<double>(), Seconds(info.end.clocks), 0.001);
  EXPECT_EQ(j["end"]["reason"], "repeat");
}

TEST(ModuleInfo, TitlesAreUtf8AndTrimmed) {
  ModFile m;
  Bytes bytes = m.Build();
  // Byte 0x82 is an accented e in code page 437. The ten elements not listed are zero, so the copy
  // replaces the whole 20-byte title field. The control byte 1 becomes a space, which with the two
  // before it gives three inside the title, while the padding at the end is dropped.
  const char title[20] = {'C', 'a', 'f', char(0x82), ' ', ' ', '\x01', 'x', ' ', ' '};
  std::copy(title, title + 20, bytes.begin());
  EXPECT_EQ(Analysed(bytes).title, "Caf\u00e9   x");
  const nlohmann::json j = nlohmann::json::parse(InfoJson(Analysed(bytes)));
  EXPECT_EQ(j["title"], "Caf\u00e9   x");
}

TEST(ModuleInfo, WhyAModuleDoesNotLoad) {
  ModFile tooWide;
  tooWide.tag = "33CH";
  ModFile badOrder;
  badOrder.orders = {200};
  // A text file long enough for any module header, and not one.
  std::string lines;
  while (lines.size() < 4000) lines += "root:x:0:0:root:/root:/bin/bash\n";
  const Bytes text(lines.begin(), lines.end());
  const Bytes whole = ModFile{}.Build();
  // A 31-instrument MOD header takes 1084 bytes and a four-channel pattern 64 * 4 * 4 = 1024, so
  // this image is recognised by its tag but ends 100 bytes into its first pattern.
  const Bytes cutShort(whole.begin(), whole.begin() + 1084 + 100);
  Bytes s3mCut = SmallS3m().Build();
  s3mCut.resize(520);  // the instrument header and the patterns are gone
  struct Case {
    std::string name;
    Bytes bytes;
    std::string why;
  };
  // The messages separate three stages: bytes not recognised as a module, a tag asking for too
  // many channels, and a recognised module whose data runs out. The S3M signature occupies bytes
  // 44 to 47, so 47 bytes stop just short of holding it.
  for (const Case& c :
       {Case{"empty", {}, "not a MOD or S3M module"}, Case{"47 bytes", Bytes(47, 'x'), "not a MOD or S3M module"},
        Case{"order above 127", badOrder.Build(), "not a MOD or S3M module"},
        Case{"text", text, "not a MOD or S3M module"},
        Case{"33 channels", tooWide.Build(), "too many channels (the MOD tag asks for more than 32)"},
        Case{"MOD cut short", cutShort, "damaged: cut short or pointing past its end (Runtime error 100: I/O error)"},
        Case{"S3M cut short", s3mCut, "damaged: cut short or pointing past its end (Runtime error 100: I/O error)"}}) {
    // A fresh string for each case keeps an earlier message from satisfying a later comparison.
    std::string why;
    EXPECT_FALSE(AnalyseModule(c.bytes, 1, why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

}  // namespace
}  // namespace dubla_play

#include <gtest/gtest.h>

#include "loaders/formats.h"
#include "support/load_fixture.h"

namespace dubla::testing {
namespace {

using ModLoaderTest = LoadTest;

// A marker in the last cell of pattern 0 and the first of pattern 1 shows
// where the loader found the pattern data and how long a pattern is.
TEST_F(ModLoaderTest, TagDecidesChannelsLayoutAndStatus) {
  const struct {
    const char* tag;  // "" for a file without tag
    int channels;     // cells per row written, and expected
    uint16_t status;
    uint16_t instruments;
  } cases[] = {
      {"M.K.", 4, LoadOk, 31},
      {"M!K!", 4, LoadOk, 31},
      {"8CHN", 8, LoadOk, 31},
      {"16CH", 16, LoadOk, 31},
      {"32CH", 32, LoadOk, 31},
      {" 6CH", 6, LoadOk, 31},
      {"XCHN", 32, LoadOk, 31},
      {"ABCH", 32, LoadOk, 31},
      {"", 4, LoadOk, 15},
      {"FLT4", 4, LoadOk, 15},
      {"33CH", 33, LoadTooManyChannels, 0},
      {"9CHN", 9, LoadOk, 31},
      {"0CHN", 4, LoadBadFile, 0},
      {"00CH", 4, LoadBadFile, 0},
      {"-4CH", 4, LoadBadFile, 0},
      {"+4CH", 4, LoadOk, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    System fresh;
    PrepareForLoad(fresh);
    ModFile m;
    m.tag = std::strcmp(c.tag, "FLT4") == 0 ? "" : c.tag;
    m.channels = c.channels;
    m.orders = {0, 1};
    m.songLength = 2;
    m.cells[{0, 63, c.channels - 1}] = {0x00, 0x00, 0x0C, 0x21};
    m.cells[{1, 0, 0}] = {0x00, 0x00, 0x0C, 0x22};
    Bytes file = m.Build();
    if (std::strcmp(c.tag, "FLT4") == 0) std::memcpy(file.data() + 1080, "FLT4", 4);  // pattern data there
    testing::Load(fresh, file);
    ASSERT_EQ(fresh.load.LoadStatus, c.status);
    if (c.status != LoadOk) {
      EXPECT_EQ(fresh.player.ModuleLoaded, 0);
      EXPECT_EQ(fresh.platform.HeapBlocks(), 0u);
      continue;
    }
    EXPECT_EQ(fresh.song.SongChannels, c.channels);
    EXPECT_EQ(fresh.song.UsedChannels, c.channels);
    EXPECT_EQ(fresh.song.InstrumentCount, c.instruments);
    EXPECT_EQ(fresh.load.defaultStore.PatternBytes, c.channels * 320);
    EXPECT_EQ(fresh.gus.GusRate, GusRateTable[c.channels]);
    EXPECT_EQ(CellOf(fresh, 0, 63, c.channels - 1).param, 0x21);
    EXPECT_EQ(CellOf(fresh, 1, 0, 0).param, 0x22);
  }
}

TEST_F(ModLoaderTest, SongSettingsAndPatternCountFromAll128Orders) {
  const struct {
    std::vector<uint8_t> orders;
    uint8_t songLength;
    uint16_t patternCount;
  } cases[] = {
      {{0, 1, 2, 1, 0}, 3, 3},
      {{0, 1, 2, 1, 0, 5}, 3, 6},
      {[] {
         std::vector<uint8_t> o(128, 0);
         o[127] = 9;
         return o;
       }(),
       1, 10},
  };
  for (const auto& c : cases) {
    System fresh;
    PrepareForLoad(fresh);
    ModFile m;
    m.orders = c.orders;
    m.songLength = c.songLength;
    testing::Load(fresh, m.Build());
    ASSERT_EQ(fresh.load.LoadStatus, LoadOk);
    EXPECT_EQ(fresh.song.PatternCount, c.patternCount);
    EXPECT_EQ(fresh.song.SongLength, c.songLength);
    EXPECT_TRUE(std::equal(c.orders.begin(), c.orders.end(), fresh.song.OrderList.begin()));
    EXPECT_EQ(fresh.song.InitialSpeed, 6);
    EXPECT_EQ(fresh.song.InitialTempo, 125);
    EXPECT_EQ(fresh.song.SongFormat, FormatMod);
    // Left, right, right, left in every group of four channels.
    EXPECT_EQ(fresh.song.ChannelPan,
              (std::array<uint8_t, MaxChannels>{3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3,
                                                3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3, 3, 12, 12, 3}));
  }
}

TEST_F(ModLoaderTest, OrderAbove127IsABadFile) {
  ModFile m;
  m.orders = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128};
  Load(m.Build());
  EXPECT_EQ(s.load.LoadStatus, LoadBadFile);
  EXPECT_EQ(s.player.ModuleLoaded, 0);
  EXPECT_EQ(s.platform.HeapBlocks(), 0u);
  EXPECT_EQ(s.gus.GusDramNext, 16u);
}

TEST(ModCellTest, ConvertsTheFileCell) {
  const struct {
    std::array<uint8_t, 4> bytes;
    PatternCell cell;
  } cases[] = {
      {{0x01, 0xAC, 0x10, 0x00}, {0x40, 1, 255, CmdNone, 0}},
      {{0x00, 0x00, 0x0C, 0x40}, {NoNote, 0, 255, CmdSetVolume, 0x40}},
      {{0x00, 0x00, 0x00, 0x37}, {NoNote, 0, 255, CmdArpeggio, 0x37}},
      {{0x1D, 0x58, 0xFF, 0x00}, {0x20, 0x1F, 255, 15, 0}},  // period 3416, sample 31, speed 0
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertModCell(c.bytes.data()), c.cell);
}

TEST(ModCellTest, NearestPeriodTieGoesToTheHigherNote) {
  const struct {
    uint16_t period;
    uint8_t note;
  } cases[] = {{420, 0x40}, {416, 0x41},  {1800, 0x20}, {4095, 0x20}, {50, 0x6B}, {1, 0x6B},
               {0, NoNote}, {1664, 0x21}, {1665, 0x20}, {58, 0x6B},   {59, 0x6A}, {57, 0x6B}};
  for (const auto& c : cases) EXPECT_EQ(ModNoteFromPeriod(c.period), c.note) << c.period;
  for (size_t i = 0; i < ModPeriodTable.size(); ++i) {
    EXPECT_EQ(ModNoteFromPeriod(ModPeriodTable[i]), ModNoteTable[i]);
    if (i == 0) continue;
    const int a = ModPeriodTable[i - 1], b = ModPeriodTable[i];
    if ((a + b) % 2 == 0) {
      EXPECT_EQ(ModNoteFromPeriod(uint16_t((a + b) / 2)), ModNoteTable[i]) << a << "/" << b;
    }
  }
}

TEST_F(ModLoaderTest, SampleHeadersAndTheLoopRule) {
  const struct {
    ModSample header;
    uint32_t length, loopStart, loopEnd;
    uint8_t looped;
    uint32_t c4Speed;
  } cases[] = {
      {{.lengthWords = 100, .loopStartWords = 0, .loopLengthWords = 1}, 200, 0, 0, 0, 8363},
      {{.lengthWords = 100, .loopStartWords = 10, .loopLengthWords = 2}, 200, 20, 24, 1, 8363},
      {{.lengthWords = 1200, .loopStartWords = 1000, .loopLengthWords = 500}, 2400, 2000, 2400, 1, 8363},
      {{.lengthWords = 40000}, 80000, 0, 0, 0, 8363},
      {{.lengthWords = 8, .fineTune = 15}, 16, 0, 0, 0, 8280},
      {{.lengthWords = 8, .fineTune = 8}, 16, 0, 0, 0, 7895},
      {{.lengthWords = 8, .fineTune = 0x1F}, 16, 0, 0, 0, 8280},  // only the low nibble counts
      // A loop that starts at or past the end is no loop.
      {{.lengthWords = 100, .loopStartWords = 100, .loopLengthWords = 10}, 200, 0, 0, 0, 8363},
      {{.lengthWords = 0, .loopStartWords = 0, .loopLengthWords = 10}, 0, 0, 0, 0, 8363},
  };
  ModFile m;
  for (const auto& c : cases) m.samples.push_back(c.header);
  m.samples[0].name = "abcdefghijklmnopqrstuvwxyz";
  m.samples[1].volume = 33;
  Load(m.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i + 1);
    const SampleInfo& r = s.song.SampleInfo[i + 1];
    EXPECT_EQ(r.length, cases[i].length);
    EXPECT_EQ(r.loopStart, cases[i].loopStart);
    EXPECT_EQ(r.loopEnd, cases[i].loopEnd);
    EXPECT_EQ(r.looped, cases[i].looped);
    EXPECT_EQ(r.c4Speed, cases[i].c4Speed);
    EXPECT_EQ(r.fineTune, cases[i].header.fineTune);
    EXPECT_EQ(r.kind, 0);
  }
  EXPECT_EQ(s.song.SampleInfo[2].volume, 33);
  const SampleInfo& named = s.song.SampleInfo[1];
  EXPECT_EQ(named.name[0], 22);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.name + 1), 22), "abcdefghijklmnopqrstuv");
  EXPECT_EQ(named.name[23], 0);
  // Records past the song's samples are empty but keep the default rate.
  EXPECT_EQ(s.song.SampleInfo[0].c4Speed, 8363u);
  EXPECT_EQ(s.song.SampleInfo[99].c4Speed, 8363u);
  EXPECT_EQ(s.song.SampleInfo[99].length, 0u);
}

TEST_F(ModLoaderTest, SamplesFollowThePatternsIntoCardMemory) {
  ModFile m;
  m.orders = {1};
  m.samples = {
      {.lengthWords = 50}, {.lengthWords = 0}, {.lengthWords = 2500, .loopStartWords = 500, .loopLengthWords = 2000}};
  Load(m.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  // Record 0 takes two bytes at 16; sample 1 follows.
  EXPECT_EQ(s.gus.SampleAddress[1], 18u);
  for (uint32_t k : {0u, 1u, 99u}) EXPECT_EQ(GusPeek(s, 18 + k), SampleByte(1, k));
  const uint32_t a3 = s.gus.SampleAddress[3];
  for (uint32_t k : {0u, 4095u, 4096u, 4999u}) EXPECT_EQ(GusPeek(s, a3 + k), SampleByte(3, k));
  EXPECT_EQ(GusPeek(s, a3 + 5000), SampleByte(3, 1000)) << "loop start copied behind the loop";
}

}  // namespace
}  // namespace dubla::testing

#include <gtest/gtest.h>

#include "loaders/formats.h"
#include "support/load_fixture.h"

namespace dubla::testing {
namespace {

using S3mLoaderTest = LoadTest;

Bytes EmptyPattern() { return Packed{}.EndRows(64).bytes; }

TEST_F(S3mLoaderTest, SongLengthAndUsedPatternsFromTheOrders) {
  const struct {
    std::vector<uint8_t> orders;
    uint16_t songLength, patternCount;
  } cases[] = {
      {{0, 1, 254, 2, 255, 255}, 4, 3},
      {{3, 255}, 1, 4},
      {{0, 1, 2, 3}, 1, 1},
      {{255, 2, 255}, 2, 3},  // an end marker at position 0 does not end the song
      {{200, 1, 255}, 2, 2},  // orders of 128 and above name no pattern
  };
  for (const auto& c : cases) {
    System fresh;
    PrepareForLoad(fresh);
    S3mFile f;
    f.orders = c.orders;
    f.patterns.assign(4, EmptyPattern());
    // Pattern 0 marks row 0 of channel 0 with a volume, so reading it shows.
    f.patterns[0] = Packed{}.Entry({0x40, 0x21}).EndRows(64).bytes;
    testing::Load(fresh, f.Build());
    ASSERT_EQ(fresh.load.LoadStatus, LoadOk);
    EXPECT_EQ(fresh.song.SongLength, c.songLength);
    EXPECT_EQ(fresh.song.PatternCount, c.patternCount);
    EXPECT_TRUE(std::equal(c.orders.begin(), c.orders.end(), fresh.song.OrderList.begin()));
    for (int p = 0; p < c.patternCount; ++p) EXPECT_NE(fresh.load.store.PatternAddress(fresh, uint16_t(p)), nullptr);
    const bool pattern0Played =
        std::find(c.orders.begin(), c.orders.begin() + c.songLength, 0) != c.orders.begin() + c.songLength;
    EXPECT_EQ(CellOf(fresh, 0, 0, 0).volume, pattern0Played ? 0x21 : 255) << "an unused pattern is not read";
  }
}

TEST_F(S3mLoaderTest, ChannelsAndPans) {
  const struct {
    std::vector<uint8_t> enabled;  // setting bytes of channels 0, 1, ...; 255 for the rest
    std::optional<std::array<uint8_t, 32>> pans;
    uint16_t songChannels;
    std::vector<uint8_t> expectedPans;
  } cases[] = {
      {{0, 1, 2, 3, 8, 9, 10, 11}, std::nullopt, 8, {3, 12, 3, 12, 3, 12, 3, 12, 3, 12}},
      {{}, std::nullopt, 1, {3, 12}},
      {{255, 255, 255, 4}, std::nullopt, 4, {3, 12}},
      {{0, 8}, std::array<uint8_t, 32>{0x2F, 0x00}, 2, {15, 12, 12, 12}},  // 255: bit 3 set
      {{0, 8, 0, 8}, std::array<uint8_t, 32>{0x00, 0x20, 0x35, 0x08}, 4, {3, 0, 5, 12}},
  };
  for (const auto& c : cases) {
    System fresh;
    PrepareForLoad(fresh);
    S3mFile f;
    f.channelSettings.fill(255);
    std::copy(c.enabled.begin(), c.enabled.end(), f.channelSettings.begin());
    f.pans = c.pans;
    testing::Load(fresh, f.Build());
    ASSERT_EQ(fresh.load.LoadStatus, LoadOk);
    EXPECT_EQ(fresh.song.SongChannels, c.songChannels);
    EXPECT_EQ(fresh.load.defaultStore.PatternBytes, c.songChannels * 320);
    EXPECT_TRUE(std::equal(c.expectedPans.begin(), c.expectedPans.end(), fresh.song.ChannelPan.begin()));
  }
}

TEST_F(S3mLoaderTest, UnpacksCellsAndCountsUsedChannels) {
  S3mFile f;  // four channels
  f.patterns = {Packed{}
                    .Entry({0x21, 0x40, 0x01})                    // row 0, channel 1: note and instrument
                    .Entry({0x43, 0x20})                          // channel 3: volume only
                    .Entry({0xE2, 0x51, 0x02, 0x30, 0x13, 0xB3})  // channel 2: all, S with 0xB3
                    .Entry({0x27, 0x60, 0x05})                    // channel 7 is past SongChannels: dropped
                    .EndRows(1)
                    .Entry({0x80, 0x14, 0x7D})  // row 1, channel 0: T 0x7D
                    .EndRows(63)
                    .Entry({0x20, 0x50, 0x01})  // past the 64th row end: ignored
                    .bytes};
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(Cell(0, 0, 1), (PatternCell{0x40, 1, 255, CmdNone, 0}));
  EXPECT_EQ(Cell(0, 0, 3), (PatternCell{NoNote, 0, 0x20, CmdNone, 0}));
  EXPECT_EQ(Cell(0, 0, 2), (PatternCell{0x51, 2, 0x30, CmdExtended, 0x63}));
  EXPECT_EQ(Cell(0, 1, 0), (PatternCell{NoNote, 0, 255, CmdSpeedTempo, 0x7D}));
  EXPECT_EQ(Cell(0, 0, 0), EmptyCell);
  EXPECT_EQ(Cell(0, 63, 0), EmptyCell);
  EXPECT_EQ(s.song.UsedChannels, 3) << "channel 2 was the highest with a note";
  EXPECT_EQ(s.gus.GusRate, GusRateTable[3]);
}

TEST_F(S3mLoaderTest, VolumeOnlyEntriesDoNotCountAsUsed) {
  S3mFile f;
  f.patterns = {Packed{}.Entry({0x43, 0x20}).Entry({0x82, 0x01, 0x03}).EndRows(64).bytes};
  Load(f.Build());
  EXPECT_EQ(s.song.UsedChannels, 1);
}

TEST(S3mCommandTest, ConversionTable) {
  const struct {
    uint8_t command, param;
    CommandParam expected;
  } cases[] = {
      {19, 0x21, {14, 0x51}}, {19, 0xB3, {14, 0x63}}, {19, 0xD2, {14, 0xD2}},  {19, 0x31, {19, 0x31}},
      {19, 0x05, {14, 0x05}}, {19, 0x8F, {14, 0x8F}}, {19, 0xC4, {14, 0xC4}},  {19, 0xE1, {14, 0xE1}},
      {19, 0xA1, {19, 0xA1}}, {19, 0xF0, {19, 0xF0}}, {9, 0x44, {14, 0x09}},   {20, 0x7D, {15, 0x7D}},
      {30, 0x12, {30, 0x12}}, {0, 0x12, {14, 0x00}},  {255, 0x12, {14, 0x0F}}, {26, 0x01, {14, 0x0A}},
      {1, 0x03, {16, 0x03}},  {2, 0x04, {11, 0x04}},  {3, 0x10, {13, 0x10}},   {4, 0x0F, {21, 0x0F}},
      {5, 0xF1, {17, 0xF1}},  {6, 0xE2, {18, 0xE2}},  {7, 0x20, {3, 0x20}},    {8, 0x44, {4, 0x44}},
      {10, 0x37, {0, 0x37}},  {11, 0x01, {6, 0x01}},  {12, 0x10, {5, 0x10}},   {15, 0x80, {9, 0x80}},
      {17, 0x13, {22, 0x13}}, {22, 0x40, {23, 0x40}}, {24, 0x80, {8, 0x80}},   {28, 0x00, {14, 0x0C}},
  };
  for (const auto& c : cases) {
    const CommandParam got = ConvertS3mCommand(c.command, c.param);
    EXPECT_EQ(got.command, c.expected.command) << int(c.command) << " " << int(c.param);
    EXPECT_EQ(got.param, c.expected.param) << int(c.command) << " " << int(c.param);
  }
}

TEST_F(S3mLoaderTest, PackedPatternIsCutTo8192Bytes) {
  // 4096 dropped entries fill the first 8192 bytes; what lies behind them is never read.
  Packed p;
  for (int i = 0; i < 4096; ++i) p.Entry({0x5F, 0x10});
  p.Entry({0x40, 0x20});
  p.bytes.resize(10000, 0);
  S3mFile f;
  f.patterns = {p.bytes};
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(Cell(0, 0, 0).volume, 255);
}

TEST_F(S3mLoaderTest, EntryCutOffByTheEndOfItsDataEndsThePattern) {
  S3mFile f;
  f.orders = {0, 1, 255};
  // Pattern 0 leaves bytes in the work buffer that a cut-off entry of pattern 1 would pick up.
  f.patterns = {Packed{}.Entry({0x40, 0x11}).Entry({0x40, 0x22}).EndRows(64).bytes,
                Packed{}.Entry({0x40, 0x33}).Entry({0xE0, 0x44}).bytes};
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(Cell(1, 0, 0), (PatternCell{NoNote, 0, 0x33, CmdNone, 0}));
}

TEST_F(S3mLoaderTest, PatternsWithoutDataPlayEmpty) {
  S3mFile f;
  f.orders = {0, 1, 2, 255};
  f.pans = std::array<uint8_t, 32>{};
  f.pans->fill(0x20);  // read as a parapointer, 0x2020 would point past the end of the file
  // Pattern 0 has parapointer 0; pattern 2 has none stored at all (PatNum is 2).
  f.patterns = {std::nullopt, Packed{}.Entry({0x40, 0x10}).EndRows(64).bytes};
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(s.song.PatternCount, 3);
  for (int p : {0, 2})
    for (int row : {0, 63}) EXPECT_EQ(Cell(p, row, 0), EmptyCell);
  EXPECT_EQ(Cell(1, 0, 0).volume, 0x10);
}

TEST_F(S3mLoaderTest, HeaderSettingsAndTablesPastByte500) {
  S3mFile f;
  f.orders.assign(400, 0);  // pushes the pattern parapointers and pans past byte 500
  f.orders[0] = 1;
  f.orders[399] = 255;
  f.speed = 3;
  f.tempo = 0;  // tempo 0 starts at 125
  f.pans = std::array<uint8_t, 32>{0x21, 0x2E};
  f.instruments = {{.length = 32, .volume = 40}, {.length = 16}};
  f.patterns = {EmptyPattern(), Packed{}.Entry({0x40, 0x07}).EndRows(64).bytes};
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(s.song.SongLength, 1) << "the end marker lies beyond the 256 orders kept";
  EXPECT_EQ(s.song.OrderList[0], 1);
  EXPECT_EQ(s.song.OrderList[255], 0);
  EXPECT_EQ(s.song.InitialSpeed, 3);
  EXPECT_EQ(s.song.InitialTempo, 125);
  EXPECT_EQ(s.song.InstrumentCount, 2);
  EXPECT_EQ(s.song.SampleInfo[1].length, 32u);
  EXPECT_EQ(s.song.SampleInfo[1].volume, 40);
  EXPECT_EQ(s.song.SampleInfo[2].length, 16u);
  EXPECT_EQ(s.song.ChannelPan[0], 1);
  EXPECT_EQ(s.song.ChannelPan[1], 14);
  EXPECT_EQ(Cell(1, 0, 0).volume, 0x07);
}

TEST_F(S3mLoaderTest, InstrumentCountStopsAt99) {
  S3mFile f;
  f.instruments.assign(120, S3mInstrument{.length = 2});
  f.instruments[98].length = 40;
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(s.song.InstrumentCount, 99);
  EXPECT_EQ(s.song.SampleInfo[99].length, 40u);
}

TEST_F(S3mLoaderTest, InstrumentRecords) {
  S3mFile f;
  f.instruments = {
      {.length = 100, .loopStart = 0, .loopEnd = 0, .flags = 1, .name = std::string("abc\0xyz", 7) + "0123456789"},
      {.kind = 2, .length = 100, .loopStart = 10, .loopEnd = 20, .flags = 1},
      {.length = 100, .loopStart = 10, .loopEnd = 60, .flags = 1},
      {.length = 100, .loopStart = 10, .loopEnd = 60, .reserved36 = 5},  // the file's byte stands
      {.length = 100, .loopStart = 10, .loopEnd = 5000, .flags = 1},     // cut to the sample
      {.length = 100, .loopStart = 100, .loopEnd = 5000, .flags = 1},    // nothing left to loop
      {.length = 100, .loopStart = 60, .loopEnd = 10, .flags = 1},
      {.length = 64, .c4Speed = 22050},
  };
  Load(f.Build());
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  const struct {
    uint32_t length, loopStart, loopEnd;
    uint8_t looped;
  } expected[] = {{100, 0, 0, 0},    {0, 0, 0, 0},       {100, 10, 60, 1}, {100, 10, 60, 5},
                  {100, 10, 100, 1}, {100, 100, 100, 0}, {100, 60, 10, 0}, {64, 0, 0, 0}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i + 1);
    const SampleInfo& r = s.song.SampleInfo[i + 1];
    EXPECT_EQ(r.length, expected[i].length);
    EXPECT_EQ(r.loopStart, expected[i].loopStart);
    EXPECT_EQ(r.loopEnd, expected[i].loopEnd);
    EXPECT_EQ(r.looped, expected[i].looped);
  }
  const SampleInfo& named = s.song.SampleInfo[1];
  EXPECT_EQ(named.name[0], 27);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(named.name + 1), 4), std::string("abc\0", 4));
  EXPECT_TRUE(std::all_of(named.name + 5, named.name + 28, [](uint8_t c) { return c == 0; }));
  EXPECT_EQ(s.song.SampleInfo[8].c4Speed, 22050u);
  EXPECT_EQ(s.song.SampleInfo[0].c4Speed, 0u);
  EXPECT_EQ(s.song.SampleInfo[50].name[0], 27);
  EXPECT_EQ(s.song.SampleInfo[2].dataOffset, 0u);
  EXPECT_EQ(s.gus.SampleAddress[2], 0u) << "not a sample: not uploaded";
  // The cut loop's fix-up lands right behind the sample, not in the next one.
  const uint32_t a5 = s.gus.SampleAddress[5];
  for (uint32_t k : {100u, 101u}) EXPECT_EQ(GusPeek(s, a5 + k), uint8_t(SampleByte(5, 10) - 0x80));
  EXPECT_EQ(s.gus.SampleAddress[6], a5 + 103);
}

TEST_F(S3mLoaderTest, FullTwentyBitOffsets) {
  S3mFile f;
  f.instruments = {{.length = 16}};
  Bytes b = f.Build();
  // Move the instrument header to offset 65536 and its data to 1057600.
  const size_t header = size_t(b[98] | b[99] << 8) * 16;
  b.resize(1057600 + 16, 0);
  std::copy(b.begin() + long(header), b.begin() + long(header) + 80, b.begin() + 65536);
  PutLe16(b, 96 + 2, 4096);
  b[65536 + 13] = 0x01;
  b[65536 + 14] = 0x34;
  b[65536 + 15] = 0x02;
  for (int k = 0; k < 16; ++k) b[1057600 + k] = uint8_t(0x90 + k);
  Load(b);
  ASSERT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(s.song.SampleInfo[1].dataOffset, 1057600u);
  EXPECT_EQ(s.song.SampleInfo[1].length, 16u);
  EXPECT_EQ(GusPeek(s, s.gus.SampleAddress[1] + 3), 0x13);
}

}  // namespace
}  // namespace dubla::testing

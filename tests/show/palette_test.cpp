#include "show/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "hardware/vga.h"
#include "show/pictures.h"
#include "support/test_data.h"
#include "system.h"

namespace {

using dubla::System;
using Rgb = std::array<uint8_t, 3>;

// Sees the DAC writes on their way to the VGA.
struct DacWrites : machine::BusHook {
  bool In8(uint16_t, uint8_t&) override { return false; }
  bool Out8(uint16_t port, uint8_t value) override {
    if (port == vga::DacWriteIndexPort) indexWrites.push_back(value);
    if (port == vga::DacDataPort) data.push_back(value);
    return false;
  }
  bool Out16(uint16_t, uint16_t) override { return false; }
  std::vector<uint8_t> indexWrites, data;
};

struct PaletteTest : ::testing::Test {
  PaletteTest() {
    dubla::SetGraphicsMode(s);
    s.events.palette = [this](std::string_view what) { announced.emplace_back(what); };
    // Every level 0..63 appears in every component.
    for (int i = 0; i < 768; ++i) s.show.PicturePalette[i] = uint8_t((i * 7 + i / 3) % 64);
  }
  Rgb Entry(int e) const {
    const auto& d = s.pc.vga().Dac();
    return {d[e * 3], d[e * 3 + 1], d[e * 3 + 2]};
  }
  double ElapsedMs(uint64_t since) const { return double(s.pc.Now() - since) * 1000.0 / double(machine::PitHz); }
  void Record() { s.pc.SetBusHook(&writes); }

  System s{support::NoCard()};
  DacWrites writes;
  std::vector<std::string> announced;
};

TEST_F(PaletteTest, DacKeepsSixBitsOfEveryWrite) {
  dubla::SetDacColor(s, 7, 0x7F, 0x40, 0xFF);
  EXPECT_EQ(Entry(7), (Rgb{63, 0, 63}));
  dubla::SetDacRange(s, 6, 13, 1, 2, 3);
  for (int e = 6; e <= 13; ++e) EXPECT_EQ(Entry(e), (Rgb{1, 2, 3}));
  EXPECT_NE(Entry(14), (Rgb{1, 2, 3}));
}

TEST_F(PaletteTest, UploadAndFillSetEveryEntry) {
  Record();
  dubla::UploadPalette(s, s.show.PicturePalette);
  EXPECT_EQ(s.pc.vga().Dac(), s.show.PicturePalette);
  EXPECT_EQ(writes.indexWrites, std::vector<uint8_t>{0});  // one index write for all 256 entries
  dubla::FillPalette(s, 63, 63, 63);
  for (int e = 0; e < 256; ++e) ASSERT_EQ(Entry(e), (Rgb{63, 63, 63}));
  EXPECT_EQ(writes.indexWrites.size(), 257u);  // one per entry
  EXPECT_EQ(announced, (std::vector<std::string>{"UploadPalette", "FillPalette"}));
}

TEST_F(PaletteTest, RevealGreysLightsSixToTwelveFiftyMillisecondsApart) {
  dubla::SetDacColor(s, 13, 9, 9, 9);
  Record();
  const uint64_t start = s.pc.Now();
  dubla::RevealGreys(s);
  for (int e = 6; e <= 12; ++e) EXPECT_EQ(Entry(e), (Rgb{uint8_t(e + 50), uint8_t(e + 50), uint8_t(e + 50)}));
  EXPECT_EQ(Entry(13), (Rgb{9, 9, 9}));
  EXPECT_EQ(writes.indexWrites, (std::vector<uint8_t>{6, 7, 8, 9, 10, 11, 12}));
  EXPECT_NEAR(ElapsedMs(start), 350.0, 0.1);
}

TEST_F(PaletteTest, DimGreysWritesThirteenThenSevenToTwelveAndLeavesSix) {
  dubla::FillPalette(s, 63, 63, 63);
  Record();
  const uint64_t start = s.pc.Now();
  dubla::DimGreys(s);
  EXPECT_EQ(writes.indexWrites, (std::vector<uint8_t>{13, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Entry(6), (Rgb{63, 63, 63}));
  EXPECT_EQ(Entry(13), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(7), (Rgb{6, 6, 6}));
  EXPECT_EQ(Entry(12), (Rgb{1, 1, 1}));
  EXPECT_NEAR(ElapsedMs(start), 350.0, 0.1);
}

TEST_F(PaletteTest, FlashInWritesTheDifferenceAsAByteAndLeavesTheLevelPlusTwo) {
  dubla::FillPalette(s, 63, 63, 63);
  Record();
  const uint64_t start = s.pc.Now();
  dubla::FlashIn(s);
  ASSERT_EQ(writes.indexWrites, std::vector<uint8_t>(63, 0));
  ASSERT_EQ(writes.data.size(), 63u * 768u);
  const auto& palette = s.show.PicturePalette;
  // The byte written for a component at a step: 0 while the component is
  // above the step, else the difference as a byte.
  struct Written {
    int component, step;
    uint8_t byte;
  };
  for (const Written& w : {Written{10, 0, 0x00}, Written{0, 0, 0x00}, Written{10, 9, 0x00}, Written{10, 10, 0x00},
                           Written{10, 11, 0xFF}, Written{0, 1, 0xFF}, Written{0, 62, 0xC2}, Written{61, 62, 0xFF},
                           Written{63, 62, 0x00}, Written{20, 40, 0xEC}}) {
    const int i = int(std::find(palette.begin(), palette.end(), w.component) - palette.begin());
    ASSERT_LT(i, 768);
    EXPECT_EQ(writes.data[size_t(w.step * 768 + i)], w.byte) << w.component << " at step " << w.step;
  }
  for (int step : {0, 1, 20, 62}) {
    SCOPED_TRACE(step);
    for (int i = 0; i < 768; ++i) {
      const int c = palette[i];
      ASSERT_EQ(writes.data[step * 768 + i] & 0x3F, c >= step ? 0 : 64 + c - step) << i;  // what the DAC shows
    }
  }
  for (int i = 0; i < 768; ++i) {
    const int c = palette[i];
    ASSERT_EQ(s.pc.vga().Dac()[i], c <= 61 ? c + 2 : 0) << i;
  }
  // Paced by nothing but its port writes: 63 x 769 bus cycles.
  EXPECT_EQ(s.pc.Now() - start, 63u * 769u * machine::PortAccessClocks);
  EXPECT_EQ(announced.back(), "FlashIn");
}

TEST_F(PaletteTest, FadeToBlackStartsFromThePicturePaletteAndEndsBlack) {
  dubla::FillPalette(s, 63, 0, 63);
  Record();
  const uint64_t start = s.pc.Now();
  dubla::FadeToBlack(s);
  ASSERT_EQ(writes.data.size(), 64u * 768u);
  const auto& palette = s.show.PicturePalette;
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), writes.data.begin()));  // the first step
  for (int i = 0; i < 768; ++i) ASSERT_EQ(writes.data[40 * 768 + i], std::max(palette[i] - 40, 0)) << i;
  EXPECT_EQ(s.pc.vga().Dac(), dubla::Palette{});
  EXPECT_NEAR(ElapsedMs(start), 320.0 + 64 * 1024 * 1000.0 / double(machine::PitHz), 0.1);
}

}  // namespace

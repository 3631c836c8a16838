#include "show/plasma.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "show/pictures.h"
#include "support/test_data.h"
#include "system.h"
#include "test_song.h"

namespace {

using dubla::SineTableBytes;

TEST(Plasma, SineTableMatchesTheCheckValues) {
  const SineTableBytes t = dubla::BuildSineTable();
  const std::pair<int, int> checks[] = {{0, 62},  {32, 59},  {64, 41},  {96, 17}, {128, 2},
                                        {160, 5}, {192, 23}, {224, 47}, {255, 62}};
  for (auto [i, v] : checks) EXPECT_EQ(t[i], v) << i;
  for (int i = 5; i <= 19; ++i) EXPECT_EQ(t[i], 63) << i;
  for (int i = 133; i <= 147; ++i) EXPECT_EQ(t[i], 1) << i;
  EXPECT_EQ(std::accumulate(t.begin(), t.end(), 0), 8192);
  EXPECT_EQ(*std::min_element(t.begin(), t.end()), 1);
  EXPECT_EQ(*std::max_element(t.begin(), t.end()), 63);
}

// The frame loop as first written: phases walked cell by cell.
std::vector<uint8_t> FrameCellByCell(const SineTableBytes& sine, uint16_t p, uint16_t q, uint16_t r) {
  std::vector<uint8_t> video(65536, 0);
  const int a = 4 * sine[(6 * p) % 256], b = 4 * sine[q % 256], c = 4 * sine[(p + r) % 256],
            d = 4 * sine[uint16_t(q - r) % 256];
  uint8_t u = uint8_t(a), v = uint8_t(b);
  size_t at = 0;
  for (int row = 0; row < 100; ++row) {
    uint8_t x = uint8_t(2 * c), y = uint8_t(d);
    for (int cell = 0; cell < 160; ++cell) {
      const uint8_t value = uint8_t(sine[y] + sine[x] + sine[v] + sine[u]);
      video[at++] = value;
      video[at++] = value;
      x = uint8_t(x + 3);
      y = uint8_t(y + 4);
    }
    u = uint8_t(u + 9);
    v = uint8_t(v + 2);
  }
  return video;
}

TEST(Plasma, FrameMatchesTheCellByCellLoop) {
  const SineTableBytes sine = dubla::BuildSineTable();
  struct Phase {
    uint16_t p, q, r;
  };
  for (const Phase ph : {Phase{256, 2, 3}, Phase{300, 90, 135}, Phase{65535, 1, 65534}, Phase{1000, 7, 4000}}) {
    SCOPED_TRACE(ph.p);
    std::vector<uint8_t> video(65536, 0);
    dubla::ComputePlasmaFrame(video.data(), sine, ph.p, ph.q, ph.r);
    ASSERT_EQ(video, FrameCellByCell(sine, ph.p, ph.q, ph.r));
  }
}

// 16000 16-bit writes straight into the visible screen: 16 ms of bus time.
TEST(Plasma, AFrameTakesTheTimeOfItsWrites) {
  dubla::System s(support::NoCard());
  dubla::SetGraphicsMode(s);
  const SineTableBytes sine = dubla::BuildSineTable();
  const uint64_t start = s.pc.Now();
  dubla::DrawPlasmaFrame(s, sine, 300, 90, 135);
  EXPECT_NEAR(double(s.pc.Now() - start), double(machine::MsToClocks(16)), 2.0);
  const uint8_t* video = s.platform.VideoMemory();
  EXPECT_TRUE(std::equal(video, video + 65536, FrameCellByCell(sine, 300, 90, 135).begin()));
}

// The plasma draws while the beam runs and never waits for the retrace: a
// frame scanned out meanwhile shows the newer plasma frame above a line and
// the one before it below, each row whole.
TEST(Plasma, FramesScannedOutWhileItDrawsHoldTwoConsecutiveFramesSplitAtALine) {
  dubla::System s(support::NoCard());
  dubla::SetGraphicsMode(s);
  showtest::TestSong song(s);
  s.seq.SongOrder = 8;
  s.seq.SongRow = 44;  // the cue 480 ms away
  struct Pictures : machine::FrameSink {
    std::vector<std::vector<uint8_t>> seen;
    void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t) override {
      vga.RenderIndexed(text, seen.emplace_back());
    }
  } pictures;
  s.pc.vga().SetFrameSink(&pictures);
  dubla::RunPlasma(s);
  s.pc.vga().SetFrameSink(nullptr);

  // Frame n of the plasma (p = 255 + n, q = 2n, r = 3n); frame 0 is the cleared screen.
  const SineTableBytes sine = dubla::BuildSineTable();
  std::vector<std::vector<uint8_t>> drawn(1, std::vector<uint8_t>(65536, 0));
  for (int n = 1; n <= 40; ++n)
    drawn.push_back(FrameCellByCell(sine, uint16_t(255 + n), uint16_t(2 * n), uint16_t(3 * n)));
  // The plasma frames a row of a scanned-out picture may be (neighbouring
  // frames can share rows): four lines alike, each byte two dots wide.
  const auto framesOfRow = [&](const std::vector<uint8_t>& picture, int row) {
    uint64_t frames = 0;
    const uint8_t* first = &picture[size_t(row) * 4 * 640];
    for (int line = 1; line < 4; ++line)
      if (!std::equal(first, first + 640, first + line * 640)) return frames;
    for (size_t n = 0; n < drawn.size(); ++n) {
      bool same = true;
      for (int x = 0; x < 640 && same; ++x) same = first[x] == drawn[n][row * 320 + x / 2];
      if (same) frames |= uint64_t(1) << n;
    }
    return frames;
  };
  int torn = 0;
  for (size_t i = 0; i < pictures.seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "scan-out " << i);
    uint64_t whole = ~uint64_t(0);
    std::vector<uint64_t> rows;
    for (int row = 0; row < 100; ++row) whole &= rows.emplace_back(framesOfRow(pictures.seen[i], row));
    // Frame n above the split, n - 1 from it down: the split as low as frame n reaches.
    bool split = false;
    for (size_t n = 1; n < drawn.size() && !split; ++n) {
      size_t at = 0;
      while (at < rows.size() && (rows[at] >> n & 1)) ++at;
      split = std::all_of(rows.begin() + std::ptrdiff_t(at), rows.end(), [&](uint64_t f) { return f >> (n - 1) & 1; });
    }
    ASSERT_TRUE(split) << "not one frame above a line and the one before below it";
    torn += whole == 0;
  }
  // The beam overtakes the drawing only when it starts close behind it.
  EXPECT_GE(torn, 3) << "of " << pictures.seen.size();
}

TEST(Plasma, CueAlreadyPresentDrawsExactlyOneFrame) {
  dubla::System s(support::NoCard());
  dubla::SetGraphicsMode(s);
  s.platform.Out8(0x3D4, 9);
  s.platform.Out8(0x3D5, 0xE1);  // the top three bits stay
  s.seq.SongOrder = 8;
  s.seq.SongRow = 48;
  dubla::RunPlasma(s);

  const SineTableBytes sine = dubla::BuildSineTable();
  const uint8_t* video = s.platform.VideoMemory();
  EXPECT_TRUE(std::equal(video, video + 65536, FrameCellByCell(sine, 256, 2, 3).begin()));  // p's first frame is 256
  EXPECT_EQ(s.pc.vga().Crtc(9), 0xE3);
  EXPECT_EQ(s.pc.vga().Dac(), dubla::PlasmaPalette(sine));
  const auto& dac = s.pc.vga().Dac();
  EXPECT_EQ(dac[0] + dac[1] + dac[2], 0);
  for (int e = 1; e <= 3; ++e) EXPECT_EQ(dac[e * 3 + 2], 63);
  EXPECT_EQ(dac[100 * 3], sine[100]);
  EXPECT_EQ(dac[100 * 3 + 1], sine[155]);
  EXPECT_EQ(dac[100 * 3 + 2], sine[100] / 2);
}

}  // namespace

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "show/pictures.h"
#include "show/plasma.h"
#include "system.h"
#include "test_data.h"

namespace {

using dubla::SineTableBytes;

TEST(Plasma, SineTableMatchesTheCheckValues) {
  const SineTableBytes t = dubla::BuildSineTable();
  const std::pair<int, int> checks[] = {{0, 62},  {32, 59}, {64, 41}, {96, 17}, {128, 2},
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

TEST(Plasma, CueAlreadyPresentDrawsExactlyOneFrame) {
  dubla::System s(showtest::NoCard());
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

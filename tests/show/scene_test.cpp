#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "show/palette.h"
#include "show/pictures.h"
#include "show/plasma.h"
#include "show/scene.h"
#include "system.h"
#include "test_data.h"
#include "test_song.h"

namespace {

using dubla::System;

// The machine as a step found it when its action began.
struct Moment {
  uint8_t order = 0, row = 0;
  uint64_t time = 0;
  std::vector<uint8_t> video;
  dubla::Palette dac{};
  uint8_t maxScanLine = 0;
};

struct Frame {
  uint64_t time;
  dubla::Palette dac;
  int rowRepeat;
};

struct FrameLog : machine::FrameSink {
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen&, uint64_t time) override {
    frames.push_back({time, vga.Dac(), vga.RowRepeat()});
  }
  std::vector<Frame> frames;
};

struct SceneTest : ::testing::Test {
  SceneTest() {
    dubla::SetGraphicsMode(s);
    auto& b = s.show.FrameBuffers;
    for (auto*& buffer : b) buffer = s.platform.HeapAlloc(dubla::FrameBufferSize);
    const int holds[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 64000; ++i) b[k][i] = showtest::PicturePixel(holds[k], i % 320, i / 320);
    for (int i = 0; i < 768; ++i) s.show.PicturePalette[i] = showtest::PalettePick(0, i);
    dubla::UploadPalette(s, s.show.PicturePalette);
    s.events.step = [this](int n) { steps[n] = Now(); };
    s.pc.vga().SetFrameSink(&log);
  }
  static dubla::SystemConfig NoCard() {
    dubla::SystemConfig c;
    c.pc.gf1.present = false;
    return c;
  }
  Moment Now() {
    const uint8_t* v = s.platform.VideoMemory();
    return {s.seq.SongOrder, s.seq.SongRow, s.pc.Now(), std::vector<uint8_t>(v, v + machine::Vga::VideoMemorySize),
            s.pc.vga().Dac(), s.pc.vga().Crtc(9)};
  }
  // The keyed copy as the screen must show it, put on `screen`.
  static void Keyed(std::vector<uint8_t>& screen, const uint8_t* source, int x1, int y1, int x2, int y2, int dx, int dy) {
    for (int y = y1; y <= y2 && dy + y - y1 < 200; ++y)
      for (int x = x1; x <= x2 && dx + x - x1 < 320; ++x)
        if (source[y * 320 + x] != 255) screen[(dy + y - y1) * 320 + dx + x - x1] = source[y * 320 + x];
  }

  System s{NoCard()};
  showtest::TestSong song{s};
  FrameLog log;
  std::map<int, Moment> steps;
};

TEST_F(SceneTest, EveryStepComesOnItsCueAndThePicturesLandWhereTheyShould) {
  dubla::SceneScript(s);
  ASSERT_EQ(steps.size(), 39u);

  struct Cue {
    int step, order, row;
  };
  const Cue cues[] = {{1, 0, 0},   {3, 0, 0},   {5, 1, 0},   {7, 2, 0},   {8, 2, 32},  {9, 3, 0},
                      {10, 3, 32}, {11, 4, 0},  {12, 5, 0},  {13, 5, 52}, {14, 5, 56}, {15, 5, 60},
                      {17, 6, 0},  {18, 6, 52}, {19, 6, 56}, {20, 6, 60}, {22, 7, 1},  {23, 8, 48},
                      {25, 9, 0},  {26, 9, 16}, {27, 9, 32}, {28, 9, 48}, {29, 10, 0}, {30, 10, 16},
                      {31, 10, 32}, {32, 10, 40}, {33, 10, 44}, {34, 10, 48}, {35, 10, 52}, {36, 10, 56},
                      {37, 10, 60}, {38, 11, 0}, {39, 11, 28}};
  for (const Cue& c : cues) {
    EXPECT_EQ(steps[c.step].order, c.order) << "step " << c.step;
    EXPECT_EQ(steps[c.step].row, c.row) << "step " << c.step;
  }
  for (const auto& [n, m] : steps)
    ASSERT_TRUE(std::all_of(m.video.begin() + 64000, m.video.end(), [](uint8_t v) { return v == 0; })) << n;

  const auto& b = s.show.FrameBuffers;
  // Opening: violet 0 and 255, greys lit then dimmed.
  EXPECT_EQ(steps[3].dac[0], 5);
  EXPECT_EQ(steps[3].dac[255 * 3 + 2], 10);
  EXPECT_EQ(steps[4].dac[12 * 3], 62);
  EXPECT_EQ(steps[5].dac[13 * 3], 63);
  EXPECT_EQ(steps[6].dac[6 * 3], 63);
  EXPECT_EQ(steps[6].dac[12 * 3], 1);
  EXPECT_EQ(steps[7].dac[6 * 3], 0);
  EXPECT_NEAR(double(steps[4].time - steps[3].time), double(machine::MsToClocks(350)), 100.0);

  // Step 10's piece ends at the right edge: 90 columns, x2 cut to 247.
  for (int y = 50; y < 150; ++y)
    for (int x = 230; x < 320; ++x)
      ASSERT_EQ(steps[11].video[y * 320 + x], b[1][(y + 50) * 320 + x - 72]) << x << "," << y;

  // The first march: 14 drawings over the backdrop, x = 10, 30, ..., 270.
  std::vector<uint8_t> marched(b[0], b[0] + 64000);
  for (int i = 0; i < 14; ++i) Keyed(marched, b[1], 284, 0, 319, 100, 10 + 20 * i, 10);
  EXPECT_TRUE(std::equal(marched.begin(), marched.end(), steps[13].video.begin()));
  // Two pieces after it, then the flash leaves the DAC at the palette plus two.
  Keyed(marched, b[1], 0, 100, 20, 132, 50, 110);
  Keyed(marched, b[1], 20, 100, 169, 132, 50, 110);
  EXPECT_TRUE(std::equal(marched.begin(), marched.end(), steps[15].video.begin()));
  for (int i = 0; i < 768; ++i) {
    const int c = s.show.PicturePalette[i];
    ASSERT_EQ(steps[16].dac[i], c <= 61 ? c + 2 : 0) << i;
  }

  // The plasma: its palette, four-line rows, only the top half written.
  const Moment& plasma = steps[23];
  EXPECT_EQ(plasma.dac, dubla::PlasmaPalette(dubla::BuildSineTable()));
  EXPECT_EQ(plasma.maxScanLine, 0x43);
  EXPECT_TRUE(std::all_of(plasma.video.begin() + 32000, plasma.video.end(), [](uint8_t v) { return v == 0; }));
  for (int i = 0; i < 32000; i += 2) {
    ASSERT_EQ(plasma.video[i], plasma.video[i + 1]) << i;
    ASSERT_GE(plasma.video[i], 4);
    ASSERT_LE(plasma.video[i], 252);
  }
  // After the fade and the mode sets: the picture palette, two-line rows, backdrop and first piece.
  EXPECT_EQ(steps[25].dac, s.show.PicturePalette);
  EXPECT_EQ(steps[25].maxScanLine, 0x41);
  EXPECT_TRUE(std::all_of(steps[25].video.begin(), steps[25].video.end(), [](uint8_t v) { return v == 0; }));

  // The last scene, piece by piece; step 32's piece is cut to 30 rows.
  std::vector<uint8_t> last(b[0], b[0] + 64000);
  struct Piece {
    int x1, y1, x2, y2, dx, dy;
  };
  const Piece pieces[] = {{221, 156, 312, 199, 30, 0}, {1, 0, 65, 36, 150, 5},      {89, 35, 189, 70, 80, 35},
                          {262, 0, 319, 33, 210, 40},  {1, 120, 130, 155, 10, 63},  {199, 0, 262, 38, 170, 70},
                          {1, 81, 133, 119, 0, 100},   {1, 154, 124, 184, 130, 170}, {69, 0, 197, 31, 190, 145},
                          {132, 115, 256, 153, 150, 105}, {125, 153, 222, 199, 0, 130}, {138, 72, 242, 112, 93, 138},
                          {10, 34, 81, 81, 30, 150}};
  for (int i = 0; i < 13; ++i) {
    const Piece& p = pieces[i];
    Keyed(last, b[2], p.x1, p.y1, p.x2, p.y2, p.dx, p.dy);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), steps[26 + i].video.begin())) << "piece of step " << 25 + i;
  }
  // The closing fade.
  EXPECT_EQ(steps[39].dac, dubla::Palette{});
}

TEST_F(SceneTest, FlashAndPlasmaAsTheMonitorShowsThem) {
  dubla::SceneScript(s);
  const auto during = [&](int from, int to) {
    std::vector<Frame> seen;
    for (const Frame& f : log.frames)
      if (f.time >= steps[from].time && f.time < steps[to].time) seen.push_back(f);
    return seen;
  };
  // The flash spans scan-outs: at least two frames show a palette on its way.
  const dubla::Palette white = [] {
    dubla::Palette p;
    p.fill(63);
    return p;
  }();
  int flashing = 0;
  for (const Frame& f : during(15, 16)) flashing += f.dac != white && f.dac != steps[16].dac;
  EXPECT_GE(flashing, 2);

  const auto plasma = during(22, 23);
  ASSERT_GT(plasma.size(), 100u);
  EXPECT_TRUE(std::all_of(plasma.begin(), plasma.end(), [](const Frame& f) { return f.rowRepeat == 4; }));
  EXPECT_EQ(during(25, 26).front().rowRepeat, 2);
}

TEST_F(SceneTest, WaitsWhoseConditionHoldsReturnAtOnce) {
  song.playing = false;
  s.seq.SongOrder = 3;
  s.seq.SongRow = 0;
  const uint64_t start = s.pc.Now();
  dubla::WaitOrder(s, 3);
  dubla::WaitRow(s, 0);
  dubla::WaitRowNot(s, 5);
  EXPECT_LE(s.pc.Now() - start, 3 * 1193u);  // a read apiece, each up to the next interrupt
}

TEST_F(SceneTest, SpriteMarchGoesOnIntoTheNextPatternWhenRowFiftyTwoPassesUnseen) {
  s.seq.SongRow = 53;  // entered past row 52: runs through the next pattern's row 52
  std::fill_n(s.platform.VideoMemory(), 64000, uint8_t(0));
  dubla::SpriteMarch(s, s.show.FrameBuffers[1], 284, 0, 319, 100);
  EXPECT_EQ(s.seq.SongRow, 52);
  EXPECT_EQ(s.seq.SongOrder, 1);
}

}  // namespace

#include "show_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "show/plasma.h"

namespace showtest {

const std::vector<std::string> WarningLines = {
    "",
    "                                VAROITUS!",
    "",
    "    Tuleva multimediaesitys saattaa aiheuttaa katsojalla",
    "    pahoinvointia, ihottuman esiintymist\x84 tuhmissa paikoissa ym. ",
    "    Paniikin iskiessa suosittelemme ett\x84 panet silm\x84si kiinni ja ",
    "    painat koneesi ON/OFF kytkint\x84!",
};

const std::vector<std::string> CreditLines = {
    "t\x84ydelliset kredut:",
    "",
    "bugittava kakkakoodi              Qim",
    "Kauheet 15min krafut              Qim",
    "taiteellinen \x84\x84nimaailma(?)       Qim",
    "ne banaanit siin\x84 alussa +fontit  Corel Draw 4.0  ",
    "alkuper\x84inen siniplasmasorsa      yks skenekooderi.. en kerro!",
    "",
    "ett\x84silleee.. apout ehk\x84 4h.. (m\x84 oon hiiiidas koodaa).",
};

std::vector<std::string> ScreenRows(const machine::TextScreen& text) {
  std::vector<std::string> rows;
  for (int r = 0; r < machine::TextScreen::Rows; ++r) {
    std::string row;
    for (int c = 0; c < machine::TextScreen::Columns; ++c) row += char(text.Char(r, c));
    rows.push_back(row);
  }
  return rows;
}

void ExpectScreenRows(const std::vector<std::string>& screen, const std::vector<std::string>& lines) {
  ASSERT_EQ(screen.size(), 25u);
  for (size_t r = 0; r < 25; ++r) {
    const std::string expected = r < lines.size() ? lines[r] : "";
    EXPECT_EQ(screen[r], expected + std::string(80 - expected.size(), ' ')) << "row " << r;
  }
}

std::string Utf8Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += machine::Cp437ToUtf8(line) + "\n";
  return text;
}

ShowWatch::ShowWatch(dubla::System& s) : s_(s) {
  s.events.step = [this](int n) {
    if (n == 1) {
      for (int k = 0; k < 3; ++k) buffers[k].assign(s_.show.FrameBuffers[k], s_.show.FrameBuffers[k] + 64000);
      picturePalette = s_.show.PicturePalette;
    }
    const uint8_t* v = s_.platform.VideoMemory();
    steps[n] = {s_.seq.SongOrder,  s_.seq.SongRow,
                s_.pc.Now(),       std::vector<uint8_t>(v, v + machine::Vga::VideoMemorySize),
                s_.pc.vga().Dac(), s_.pc.vga().Crtc(9)};
  };
  s.events.position = [this] { positions.push_back({s_.pc.Now(), s_.seq.SongOrder, s_.seq.SongRow}); };
  s.events.palette = [this](std::string_view what) {
    if (steps.count(24) && uploadAfterFade == 0 && what == "UploadPalette") uploadAfterFade = s_.pc.Now();
  };
}

void ShowWatch::OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  frames.push_back({time, vga.Dac(), vga.RowRepeat(), vga.Bands().size()});
  if (uploadAfterFade != 0 && uploadFrame.pixels.empty() && time > uploadAfterFade) {
    vga.Render(text, uploadFrame);
    while (linesBeforeUpload < machine::ScanHeight &&
           lastScanOut_ + (time - lastScanOut_) * uint64_t(linesBeforeUpload) / machine::LinesPerFrame <
               uploadAfterFade)
      ++linesBeforeUpload;
  }
  lastScanOut_ = time;
  const auto plasma = steps.find(22);
  if (plasma == steps.end() || steps.count(23) || time < plasma->second.time + machine::MsToClocks(500)) return;
  vga.RenderIndexed(text, picture_);
  if (!lastPlasma_.empty()) {
    uint64_t change = 0;
    for (size_t i = 0; i < picture_.size(); ++i) change += uint64_t(std::abs(picture_[i] - lastPlasma_[i]));
    plasmaChanges.push_back(double(change) / double(picture_.size()));
  }
  lastPlasma_.swap(picture_);
}

namespace {

// A keyed copy as the screen must show it.
void Keyed(std::vector<uint8_t>& screen, const std::vector<uint8_t>& source, int x1, int y1, int x2, int y2, int dx,
           int dy) {
  for (int y = y1; y <= y2 && dy + y - y1 < 200; ++y)
    for (int x = x1; x <= x2 && dx + x - x1 < 320; ++x)
      if (source[y * 320 + x] != 255) screen[(dy + y - y1) * 320 + dx + x - x1] = source[y * 320 + x];
}

bool SameScreen(const std::vector<uint8_t>& expected, const Moment& m) {
  return std::equal(expected.begin(), expected.begin() + 64000, m.video.begin());
}

bool AllZero(std::vector<uint8_t>::const_iterator from, std::vector<uint8_t>::const_iterator to) {
  return std::all_of(from, to, [](uint8_t v) { return v == 0; });
}

struct Piece {
  int x1, y1, x2, y2, dx, dy;
};

}  // namespace

void ExpectScriptFollowed(const ShowWatch& w) {
  ASSERT_EQ(w.steps.size(), 39u);
  const auto step = [&](int n) -> const Moment& { return w.steps.at(n); };

  struct Cue {
    int step, order, row;
  };
  const Cue cues[] = {{1, 0, 0},    {3, 0, 0},    {5, 1, 0},    {7, 2, 0},    {8, 2, 32},   {9, 3, 0},    {10, 3, 32},
                      {11, 4, 0},   {12, 5, 0},   {13, 5, 52},  {14, 5, 56},  {15, 5, 60},  {17, 6, 0},   {18, 6, 52},
                      {19, 6, 56},  {20, 6, 60},  {22, 7, 1},   {23, 8, 48},  {25, 9, 0},   {26, 9, 16},  {27, 9, 32},
                      {28, 9, 48},  {29, 10, 0},  {30, 10, 16}, {31, 10, 32}, {32, 10, 40}, {33, 10, 44}, {34, 10, 48},
                      {35, 10, 52}, {36, 10, 56}, {37, 10, 60}, {38, 11, 0},  {39, 11, 28}};
  for (const Cue& c : cues) {
    EXPECT_EQ(step(c.step).order, c.order) << "step " << c.step;
    EXPECT_EQ(step(c.step).row, c.row) << "step " << c.step;
  }
  for (const auto& [n, m] : w.steps) EXPECT_TRUE(AllZero(m.video.begin() + 64000, m.video.end())) << "step " << n;

  const auto& b = w.buffers;
  // Opening: violet 0 and 255, entries 6 to 13 lit, then dimmed but for 6.
  EXPECT_EQ(step(3).dac[0 * 3 + 0], 5);
  EXPECT_EQ(step(3).dac[255 * 3 + 2], 10);
  for (int e = 6; e <= 12; ++e) EXPECT_EQ(step(4).dac[e * 3], e + 50) << e;
  EXPECT_EQ(step(5).dac[13 * 3], 63);
  EXPECT_EQ(step(6).dac[6 * 3], 63);
  EXPECT_EQ(step(6).dac[13 * 3], 0);
  EXPECT_EQ(step(6).dac[12 * 3], 1);
  EXPECT_EQ(step(7).dac[6 * 3], 0);

  // Step 10's piece ends at the right edge: 90 columns, x2 cut to 247.
  std::vector<uint8_t> halves = step(10).video;
  for (int y = 50; y < 150; ++y)
    for (int x = 230; x < 320; ++x) halves[y * 320 + x] = b[1][(y + 50) * 320 + x - 72];
  EXPECT_TRUE(SameScreen(halves, step(11)));

  // The first march: 14 drawings over the backdrop at x = 10, 30, ..., 270.
  std::vector<uint8_t> screen = b[0];
  EXPECT_TRUE(SameScreen(screen, step(12)));
  for (int i = 0; i < 14; ++i) Keyed(screen, b[1], 284, 0, 319, 100, 10 + 20 * i, 10);
  EXPECT_TRUE(SameScreen(screen, step(13)));
  Keyed(screen, b[1], 0, 100, 20, 132, 50, 110);
  Keyed(screen, b[1], 20, 100, 169, 132, 50, 110);
  EXPECT_TRUE(SameScreen(screen, step(15)));
  for (int i = 0; i < 768; ++i) {
    const int c = w.picturePalette[i];
    ASSERT_EQ(step(16).dac[i], c <= 61 ? c + 2 : 0) << i;
  }
  // The second march, its pieces, the cleared screen.
  screen = b[0];
  for (int i = 0; i < 14; ++i) Keyed(screen, b[2], 268, 42, 300, 148, 10 + 20 * i, 10);
  EXPECT_TRUE(SameScreen(screen, step(18)));
  Keyed(screen, b[1], 149, 132, 169, 199, 50, 110);
  Keyed(screen, b[1], 0, 132, 149, 199, 50, 110);
  EXPECT_TRUE(SameScreen(screen, step(20)));
  EXPECT_TRUE(AllZero(step(22).video.begin(), step(22).video.end()));

  // The plasma: its palette, four-line rows, only the top half written, cells two bytes wide.
  const Moment& plasma = step(23);
  EXPECT_EQ(plasma.dac, dubla::PlasmaPalette(dubla::BuildSineTable()));
  EXPECT_EQ(plasma.maxScanLine, 0x43);
  EXPECT_TRUE(AllZero(plasma.video.begin() + 32000, plasma.video.end()));
  for (int i = 0; i < 32000; i += 2) {
    ASSERT_EQ(plasma.video[i], plasma.video[i + 1]) << i;
    ASSERT_TRUE(plasma.video[i] >= 4 && plasma.video[i] <= 252) << i;
  }
  // The fade ends black; the mode sets clear the screen and bring back two-line rows and the picture palette.
  EXPECT_EQ(step(24).dac, dubla::Palette{});
  EXPECT_EQ(step(25).dac, w.picturePalette);
  EXPECT_EQ(step(25).maxScanLine, 0x41);
  EXPECT_TRUE(AllZero(step(25).video.begin(), step(25).video.end()));

  // The last scene, piece by piece; step 32's piece is cut to 30 rows.
  const Piece pieces[] = {{221, 156, 312, 199, 30, 0},    {1, 0, 65, 36, 150, 5},       {89, 35, 189, 70, 80, 35},
                          {262, 0, 319, 33, 210, 40},     {1, 120, 130, 155, 10, 63},   {199, 0, 262, 38, 170, 70},
                          {1, 81, 133, 119, 0, 100},      {1, 154, 124, 184, 130, 170}, {69, 0, 197, 31, 190, 145},
                          {132, 115, 256, 153, 150, 105}, {125, 153, 222, 199, 0, 130}, {138, 72, 242, 112, 93, 138},
                          {10, 34, 81, 81, 30, 150}};
  screen = b[0];
  for (int i = 0; i < 13; ++i) {
    const Piece& p = pieces[i];
    Keyed(screen, b[2], p.x1, p.y1, p.x2, p.y2, p.dx, p.dy);
    EXPECT_TRUE(SameScreen(screen, step(26 + i))) << "the piece of step " << 25 + i;
  }
  EXPECT_EQ(step(39).dac, dubla::Palette{});
}

void ExpectFlashAndPlasmaOnScreen(const ShowWatch& w) {
  const auto during = [&](int from, int to) {
    std::vector<Frame> seen;
    for (const Frame& f : w.frames)
      if (f.time >= w.steps.at(from).time && f.time < w.steps.at(to).time) seen.push_back(f);
    return seen;
  };
  dubla::Palette white;
  white.fill(63);
  for (int flash : {15, 20}) {
    int between = 0;  // frames showing the flash on its way
    int split = 0;    // frames showing two of its steps or more, one above the other
    for (const Frame& f : during(flash, flash + 1)) {
      between += f.dac != white && f.dac != w.steps.at(flash + 1).dac;
      split += f.palettes > 1;
    }
    EXPECT_GE(between, 2) << "flash of step " << flash;
    EXPECT_GE(split, 1) << "flash of step " << flash;
  }
  const auto plasma = during(22, 23);
  ASSERT_GT(plasma.size(), 100u);
  EXPECT_TRUE(std::all_of(plasma.begin(), plasma.end(), [](const Frame& f) { return f.rowRepeat == 4; }));
  EXPECT_EQ(during(25, 26).front().rowRepeat, 2);

  // The plasma flows: one phase step changes a frame by a mean colour index
  // of about 12, and the frames drawn come about as fast as they are shown.
  ASSERT_GT(w.plasmaChanges.size(), 50u);
  std::vector<double> changes = w.plasmaChanges;
  std::sort(changes.begin(), changes.end());
  EXPECT_LE(changes[std::min(changes.size() - 1, changes.size() * 95 / 100)], 25.0) << "95th percentile";

  // The plasma starts on the first row after a row 0 and ends with the frame
  // that saw order 8, row 48: a frame takes 16 ms, the exit test up to the next interrupt.
  const auto began = [&](int order, int row) {
    for (const Position& p : w.positions)
      if (p.order == order && p.row == row) return p.time;
    ADD_FAILURE() << "the song never reached " << order << ":" << row;
    return uint64_t(0);
  };
  EXPECT_LT(w.steps.at(22).time - began(7, 1), machine::MsToClocks(2));
  EXPECT_LT(w.steps.at(23).time - began(8, 48), machine::MsToClocks(17));
}

}  // namespace showtest

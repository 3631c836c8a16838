#include "show_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "show/plasma.h"
#include "show/scene_cues.h"

namespace showtest {

using dubla::SceneStep;

std::vector<std::string> ScreenRows(const machine::TextScreen& text) {
  std::vector<std::string> rows;
  for (int r = 0; r < machine::TextScreen::Rows; ++r) {
    std::string row;
    for (int c = 0; c < machine::TextScreen::Columns; ++c) row += char(text.Char(r, c));
    rows.push_back(row);
  }
  return rows;
}

void ExpectScreenRows(const std::vector<std::string>& screen, std::span<const std::string_view> lines) {
  ASSERT_EQ(screen.size(), 25u);
  for (size_t r = 0; r < 25; ++r) {
    const std::string expected(r < lines.size() ? lines[r] : "");
    EXPECT_EQ(screen[r], expected + std::string(80 - expected.size(), ' ')) << "row " << r;
  }
}

std::string Utf8Lines(std::span<const std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += machine::Cp437ToUtf8(line) + "\n";
  return text;
}

ShowWatch::ShowWatch(dubla::System& s) : s_(s) {
  s.events.step = [this](int n) {
    if (n == int(SceneStep::VioletGround)) {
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
    if (steps.count(int(SceneStep::ScreenAfresh)) && uploadAfterFade == 0 && what == "UploadPalette")
      uploadAfterFade = s_.pc.Now();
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
  const auto plasma = steps.find(int(SceneStep::Plasma));
  if (plasma == steps.end() || steps.count(int(SceneStep::PlasmaFade)) ||
      time < plasma->second.time + machine::MsToClocks(500))
    return;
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

void KeyedPiece(std::vector<uint8_t>& screen, const std::vector<uint8_t>& source, const dubla::Piece& p) {
  Keyed(screen, source, p.x1, p.y1, p.x2, p.y2, p.dx, p.dy);
}

// The march's drawings, entered at row 0 with rows coming one by one.
void Marched(std::vector<uint8_t>& screen, const std::vector<uint8_t>& source, const dubla::MarchScene& m) {
  for (int row = 0; row <= dubla::MarchEndRow; row += 4)
    Keyed(screen, source, m.x1, m.y1, m.x2, m.y2, dubla::MarchX(uint8_t(row)), dubla::MarchY);
}

}  // namespace

void ExpectScriptFollowed(const ShowWatch& w) {
  ASSERT_EQ(w.steps.size(), size_t(dubla::SceneStepCount));
  const auto step = [&](SceneStep n) -> const Moment& { return w.At(n); };

  for (int n = 1; n <= dubla::SceneStepCount; ++n) {
    const dubla::Cue& c = dubla::CueOf(SceneStep(n));
    if (c.wait == dubla::Wait::None) continue;
    EXPECT_EQ(step(SceneStep(n)).order, c.at.order) << "step " << n;
    EXPECT_EQ(step(SceneStep(n)).row, c.at.row) << "step " << n;
  }
  for (const auto& [n, m] : w.steps) EXPECT_TRUE(AllZero(m.video.begin() + 64000, m.video.end())) << "step " << n;

  const auto& b = w.buffers;
  // Opening: violet 0 and 255, entries 6 to 13 lit, then dimmed but for 6.
  EXPECT_EQ(step(SceneStep::RevealGreys).dac[0 * 3 + 0], 5);
  EXPECT_EQ(step(SceneStep::RevealGreys).dac[255 * 3 + 2], 10);
  for (int e = 6; e <= 12; ++e) EXPECT_EQ(step(SceneStep::GreysLit).dac[e * 3], e + 50) << e;
  EXPECT_EQ(step(SceneStep::DimGreys).dac[13 * 3], 63);
  EXPECT_EQ(step(SceneStep::GreysDark).dac[6 * 3], 63);
  EXPECT_EQ(step(SceneStep::GreysDark).dac[13 * 3], 0);
  EXPECT_EQ(step(SceneStep::GreysDark).dac[12 * 3], 1);
  EXPECT_EQ(step(SceneStep::LeftHalf).dac[6 * 3], 0);

  // Step 10's piece ends at the right edge: 90 columns, x2 cut to 247.
  std::vector<uint8_t> halves = step(SceneStep::RightHalfAgain).video;
  for (int y = 50; y < 150; ++y)
    for (int x = 230; x < 320; ++x) halves[y * 320 + x] = b[1][(y + 50) * 320 + x - 72];
  EXPECT_TRUE(SameScreen(halves, step(SceneStep::Backdrop)));

  // The first march: 14 drawings over the backdrop at x = 10, 30, ..., 270.
  std::vector<uint8_t> screen = b[0];
  EXPECT_TRUE(SameScreen(screen, step(SceneStep::FirstMarch)));
  const dubla::MarchScene& first = dubla::MarchScenes[0];
  Marched(screen, b[size_t(first.spriteBuffer)], first);
  EXPECT_TRUE(SameScreen(screen, step(SceneStep::FirstMarchPiece)));
  for (const dubla::Piece& p : first.pieces) KeyedPiece(screen, b[1], p);
  EXPECT_TRUE(SameScreen(screen, step(SceneStep::FirstFlash)));
  for (int i = 0; i < 768; ++i) {
    const int c = w.picturePalette[i];
    ASSERT_EQ(step(SceneStep::BackdropAgain).dac[i], c <= 61 ? c + 2 : 0) << i;
  }
  // The second march, its pieces, the cleared screen.
  screen = b[0];
  const dubla::MarchScene& second = dubla::MarchScenes[1];
  Marched(screen, b[size_t(second.spriteBuffer)], second);
  EXPECT_TRUE(SameScreen(screen, step(SceneStep::SecondMarchPiece)));
  for (const dubla::Piece& p : second.pieces) KeyedPiece(screen, b[1], p);
  EXPECT_TRUE(SameScreen(screen, step(SceneStep::SecondFlash)));
  EXPECT_TRUE(AllZero(step(SceneStep::Plasma).video.begin(), step(SceneStep::Plasma).video.end()));

  // The plasma: its palette, four-line rows, only the top half written, cells two bytes wide.
  const Moment& plasma = step(SceneStep::PlasmaFade);
  EXPECT_EQ(plasma.dac, dubla::PlasmaPalette(dubla::BuildSineTable()));
  EXPECT_EQ(plasma.maxScanLine, 0x43);
  EXPECT_TRUE(AllZero(plasma.video.begin() + 32000, plasma.video.end()));
  for (int i = 0; i < 32000; i += 2) {
    ASSERT_EQ(plasma.video[i], plasma.video[i + 1]) << i;
    ASSERT_TRUE(plasma.video[i] >= 4 && plasma.video[i] <= 252) << i;
  }
  // The fade ends black; the mode sets clear the screen and bring back two-line rows and the picture palette.
  EXPECT_EQ(step(SceneStep::ScreenAfresh).dac, dubla::Palette{});
  EXPECT_EQ(step(SceneStep::LastScene).dac, w.picturePalette);
  EXPECT_EQ(step(SceneStep::LastScene).maxScanLine, 0x41);
  EXPECT_TRUE(AllZero(step(SceneStep::LastScene).video.begin(), step(SceneStep::LastScene).video.end()));

  // The last scene, piece by piece; step 32's piece is cut to 30 rows.
  screen = b[0];
  for (size_t i = 0; i < dubla::LastScenePieces.size(); ++i) {
    KeyedPiece(screen, b[2], dubla::LastScenePieces[i]);
    const int n = int(dubla::LastScenePieceStep(int(i)));
    EXPECT_TRUE(SameScreen(screen, step(SceneStep(n + 1)))) << "the piece of step " << n;
  }
  EXPECT_EQ(step(SceneStep::End).dac, dubla::Palette{});
}

void ExpectFlashAndPlasmaOnScreen(const ShowWatch& w) {
  const auto at = [&](SceneStep n) { return w.At(n).time; };
  const auto during = [&](SceneStep from, SceneStep to) {
    std::vector<Frame> seen;
    for (const Frame& f : w.frames)
      if (f.time >= at(from) && f.time < at(to)) seen.push_back(f);
    return seen;
  };
  dubla::Palette white;
  white.fill(63);
  for (const auto& [flash, after] : {std::pair{SceneStep::FirstFlash, SceneStep::BackdropAgain},
                                     std::pair{SceneStep::SecondFlash, SceneStep::ClearScreen}}) {
    int between = 0;  // frames showing the flash on its way
    int split = 0;    // frames showing two of its steps or more, one above the other
    for (const Frame& f : during(flash, after)) {
      between += f.dac != white && f.dac != w.At(after).dac;
      split += f.palettes > 1;
    }
    EXPECT_GE(between, 2) << "flash of step " << int(flash);
    EXPECT_GE(split, 1) << "flash of step " << int(flash);
  }
  const auto plasma = during(SceneStep::Plasma, SceneStep::PlasmaFade);
  ASSERT_GT(plasma.size(), 100u);
  EXPECT_TRUE(std::all_of(plasma.begin(), plasma.end(), [](const Frame& f) { return f.rowRepeat == 4; }));
  EXPECT_EQ(during(SceneStep::LastScene, dubla::LastScenePieceStep(1)).front().rowRepeat, 2);

  // The plasma flows: one phase step changes a frame by a mean colour index
  // of about 12, and the frames drawn come about as fast as they are shown.
  ASSERT_GT(w.plasmaChanges.size(), 50u);
  std::vector<double> changes = w.plasmaChanges;
  std::sort(changes.begin(), changes.end());
  EXPECT_LE(changes[std::min(changes.size() - 1, changes.size() * 95 / 100)], 25.0) << "95th percentile";

  // The plasma starts on the first row after a row 0 and ends with the frame
  // that saw its exit position: a frame takes 16 ms, the exit test up to the next interrupt.
  const auto began = [&](dubla::SongPosition position) {
    for (const Position& p : w.positions)
      if (p.order == position.order && p.row == position.row) return p.time;
    ADD_FAILURE() << "the song never reached " << int(position.order) << ":" << int(position.row);
    return uint64_t(0);
  };
  EXPECT_LT(at(SceneStep::Plasma) - began(dubla::CueOf(SceneStep::Plasma).at), machine::MsToClocks(2));
  EXPECT_LT(at(SceneStep::PlasmaFade) - began(dubla::CueOf(SceneStep::PlasmaFade).at), machine::MsToClocks(17));
}

}  // namespace showtest

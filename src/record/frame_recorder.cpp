#include "record/frame_recorder.h"

#include <algorithm>
#include <cinttypes>

#include "hardware/vga.h"
#include "machine/pc.h"
#include "machine/text_screen.h"
#include "record/png_writer.h"

namespace record {

bool ScreenSnapshot::Take(const machine::Vga& vga, const machine::TextScreen& text) {
  std::vector<machine::PaletteBand> bands = vga.Bands();
  bool changed = vga.Mode() != mode || vga.RowRepeat() != rowRepeat || bands != colours;
  mode = vga.Mode();
  rowRepeat = vga.RowRepeat();
  colours = std::move(bands);
  const std::span<const uint8_t> lines = vga.ScannedLines();
  if (!std::equal(lines.begin(), lines.end(), scanned.begin(), scanned.end())) {
    scanned.assign(lines.begin(), lines.end());
    changed = true;
  }
  if (mode == vga::GraphicsMode) {
    const uint8_t* memory = vga.VideoMemory();
    if (video.size() != machine::Vga::VideoMemorySize || !std::equal(video.begin(), video.end(), memory)) {
      video.assign(memory, memory + machine::Vga::VideoMemorySize);
      changed = true;
    }
    return changed;
  }
  constexpr int Cells = machine::TextScreen::Columns * machine::TextScreen::Rows;
  std::vector<uint8_t> cells(Cells * 2);
  for (int i = 0; i < Cells; ++i) {
    const int row = i / machine::TextScreen::Columns, col = i % machine::TextScreen::Columns;
    cells[i * 2] = text.Char(row, col);
    cells[i * 2 + 1] = text.Attribute(row, col);
  }
  if (cells != video) {
    video = std::move(cells);
    changed = true;
  }
  return changed;
}

std::string FrameFileName(uint64_t time) {
  char name[32];
  std::snprintf(name, sizeof name, "%09" PRIu64 ".png", time * 1000 / machine::PitHz);
  return name;
}

FrameRecorder::FrameRecorder(FrameChoice choice, std::string frameDir, std::FILE* video)
    : choice_(choice), frameDir_(std::move(frameDir)), video_(video) {}

// Renders only when something the picture depends on has changed; with no
// PNGs and no video nothing is done at all.
void FrameRecorder::OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  if (choice_ == FrameChoice::None && !video_) return;
  const bool changed = Update(vga, text);
  if (choice_ == FrameChoice::All || (choice_ == FrameChoice::Changed && changed)) WriteFrame(time);
  if (!video_) return;
  const std::vector<uint8_t>& rgb = Rgb();
  if (std::fwrite(rgb.data(), 1, rgb.size(), video_) != rgb.size()) {
    if (error_.empty()) error_ = "the video encoder stopped taking frames";
    video_ = nullptr;
  }
}

// What the monitor settles on: the frame in progress is not the screen as left.
void FrameRecorder::Finish(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  if (choice_ != FrameChoice::None && Update(vga.Settled(), text)) WriteFrame(time);
}

bool FrameRecorder::Update(const machine::Vga& vga, const machine::TextScreen& text) {
  if (!last_.Take(vga, text) && !picture_.pixels.empty()) return false;
  vga.Render(text, rendered_);
  if (rendered_ == picture_) return false;
  std::swap(picture_, rendered_);
  rgb_.clear();
  return true;
}

const std::vector<uint8_t>& FrameRecorder::Rgb() {
  if (rgb_.empty()) rgb_ = machine::PictureToRgb(picture_);
  return rgb_;
}

void FrameRecorder::WriteFrame(uint64_t time) {
  std::string error;
  const std::string path = frameDir_ + "/" + FrameFileName(time);
  constexpr int W = machine::ScanWidth, H = machine::ScanHeight;
  if (picture_.bands.size() == 1 ? WriteIndexedPng(path, picture_.pixels.data(), picture_.bands[0].rgb, W, H, error)
                                 : WritePng(path, Rgb().data(), W, H, error)) {
    ++written_;
    return;
  }
  ++failed_;
  if (error_.empty()) error_ = error;
}

}  // namespace record

#include "host/frame_recorder.h"

#include <algorithm>
#include <cinttypes>

#include "host/png_writer.h"
#include "machine/pc.h"
#include "machine/text_screen.h"

namespace host {

bool ScreenSnapshot::Take(const machine::Vga& vga, const machine::TextScreen& text) {
  bool changed = vga.Mode() != mode || vga.RowRepeat() != rowRepeat || vga.Dac() != dac;
  mode = vga.Mode();
  rowRepeat = vga.RowRepeat();
  dac = vga.Dac();
  if (mode == 0x13) {
    const uint8_t* memory = vga.VideoMemory();
    if (video.size() != machine::Vga::VideoMemorySize ||
        !std::equal(video.begin(), video.end(), memory)) {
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
  const bool changed = last_.Take(vga, text);
  if (choice_ != FrameChoice::None && (changed || pixels_.empty())) {
    vga.RenderIndexed(text, pixels_);
    palette_ = vga.Palette();
  }
  if (choice_ == FrameChoice::All || (choice_ == FrameChoice::Changed && changed)) WriteFrame(time);
  if (!video_) return;
  if (changed || rgb_.empty()) vga.Render(text, rgb_);
  if (std::fwrite(rgb_.data(), 1, rgb_.size(), video_) != rgb_.size()) {
    if (error_.empty()) error_ = "the video encoder stopped taking frames";
    video_ = nullptr;
  }
}

void FrameRecorder::Finish(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  if (choice_ == FrameChoice::None || !last_.Take(vga, text)) return;
  vga.RenderIndexed(text, pixels_);
  palette_ = vga.Palette();
  WriteFrame(time);
}

void FrameRecorder::WriteFrame(uint64_t time) {
  std::string error;
  if (WriteIndexedPng(frameDir_ + "/" + FrameFileName(time), pixels_.data(), palette_, machine::ScanWidth,
                      machine::ScanHeight, error)) {
    ++written_;
    return;
  }
  ++failed_;
  if (error_.empty()) error_ = error;
}

}  // namespace host

// Turns scan-outs into files: a PNG for each frame that differs from the one
// before (or for every frame), and every frame into a video pipe.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace record {

enum class FrameChoice : uint8_t { None, Changed, All };

// What the monitor's picture depends on; two equal snapshots render alike.
struct ScreenSnapshot {
  uint8_t mode = 0xFF;
  int rowRepeat = 0;
  std::vector<machine::PaletteBand> colours;
  std::vector<uint8_t> video;    // video memory, or the text cells in text mode
  std::vector<uint8_t> scanned;  // the lines the beam took before memory changed

  bool Take(const machine::Vga& vga, const machine::TextScreen& text);  // true if it changed
};

class FrameRecorder : public machine::FrameSink {
 public:
  // frameDir: where the PNGs go (unused for FrameChoice::None). video: a pipe
  // that takes every frame as raw RGB (null: none).
  FrameRecorder(FrameChoice choice, std::string frameDir, std::FILE* video = nullptr);

  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override;
  // The screen as the program left it, if no scan-out has shown it yet.
  void Finish(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time);

  uint64_t FramesWritten() const { return written_; }
  // PNGs that could not be written (a video pipe that stops is no such failure).
  uint64_t FramesFailed() const { return failed_; }
  // The first write failure, empty if none.
  const std::string& Error() const { return error_; }

 private:
  // Brings picture_ up to the screen; true if it differs from the one before.
  bool Update(const machine::Vga& vga, const machine::TextScreen& text);
  // As PNG: indexed if one palette coloured all lines, RGB otherwise.
  void WriteFrame(uint64_t time);
  const std::vector<uint8_t>& Rgb();

  FrameChoice choice_;
  std::string frameDir_;
  std::FILE* video_;
  ScreenSnapshot last_;
  machine::Picture picture_;
  machine::Picture rendered_;
  std::vector<uint8_t> rgb_;  // picture_ as RGB once asked for; empty until then
  uint64_t written_ = 0;
  uint64_t failed_ = 0;
  std::string error_;
};

// The frame's file name: its virtual time in whole milliseconds, nine digits.
std::string FrameFileName(uint64_t time);

}  // namespace record

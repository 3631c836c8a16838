// The VGA as the show sees it: the DAC (colour look-up table), the CRTC's
// index/data pair, mode-13h video memory, and a beam that scans the 640x400
// picture out line by line, 70.086 frames a second of virtual time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace machine {

class TextScreen;
class Vga;

inline constexpr int ScanWidth = 640;
inline constexpr int ScanHeight = 400;     // visible lines of a frame
inline constexpr int LinesPerFrame = 449;  // with the vertical blanking after them

// Receives every scan-out; it decides itself whether to render the picture.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void OnScanOut(const Vga& vga, const TextScreen& text, uint64_t time) = 0;
};

class Vga {
 public:
  static constexpr uint32_t VideoMemorySize = 65536;  // the A000h segment
  static constexpr uint8_t CrtcCount = 25;

  Vga();

  uint8_t In8(uint16_t port);
  void Out8(uint16_t port, uint8_t value);

  // Interrupt 10h mode set: 03h or 13h. Clears video memory, loads the BIOS
  // palette and the mode's CRTC values.
  void SetMode(uint8_t mode);
  uint8_t Mode() const { return mode_; }

  uint8_t* VideoMemory() { return vram_.data(); }
  const uint8_t* VideoMemory() const { return vram_.data(); }
  // DAC entries as 6-bit levels, 3 bytes per entry.
  const std::array<uint8_t, 768>& Dac() const { return dac_; }
  uint8_t Crtc(uint8_t index) const { return index < CrtcCount ? crtc_[index] : 0; }
  // Scan lines each mode-13h pixel row is repeated on (maximum scan line + 1).
  int RowRepeat() const { return (crtc_[9] & 0x1F) + 1; }

  // 8x16 glyphs of code page 437 (4096 bytes) for text mode; none draws blank cells.
  void SetFont(const uint8_t* font8x16) { font_ = font8x16; }

  // Renders the frame the monitor shows: 640x400, one colour index a pixel,
  // into Palette(). Lines the beam has passed since the last scan-out show
  // what they showed then; the rest show memory as it is now.
  void RenderIndexed(const TextScreen& text, std::vector<uint8_t>& pixels) const;
  // 256 colours as 8-bit RGB, 3 bytes each. The DAC is read once a frame.
  std::array<uint8_t, 768> Palette() const;

  // Scan-out timing, driven by the machine's clock.
  uint64_t NextScanOut() const { return nextScanOut_; }
  void ScanOut(const TextScreen& text, uint64_t time);
  uint64_t ScanOutCount() const { return scanOuts_; }
  void SetFrameSink(FrameSink* sink) { sink_ = sink; }

  // Before anything the picture is made of changes at `now`: the lines the
  // beam has reached by then are taken as they are.
  void CatchUp(const TextScreen& text, uint64_t now) {
    if (now > nextLineDue_) ScanLinesTo(text, now);
  }
  // The lines taken so far in this frame, ScanWidth colour indices each.
  std::span<const uint8_t> ScannedLines() const { return {lines_.data(), size_t(linesScanned_) * ScanWidth}; }
  // This VGA without the frame in progress: the picture its memory makes
  // now, which the monitor settles on once nothing changes any more.
  Vga Settled() const;

 private:
  bool RepeatsLineAbove(int line) const;
  void ScanLine(const TextScreen& text, int line, uint8_t* out) const;  // 640 colour indices
  void ScanLinesTo(const TextScreen& text, uint64_t now);
  uint64_t LineTime(int line) const;

  uint8_t mode_ = 0x03;
  std::vector<uint8_t> vram_;
  std::array<uint8_t, 768> dac_{};
  uint8_t dacWriteIndex_ = 0;
  uint8_t dacComponent_ = 0;
  std::array<uint8_t, CrtcCount> crtc_{};
  uint8_t crtcIndex_ = 0;
  const uint8_t* font_ = nullptr;
  uint64_t scanOuts_ = 0;
  uint64_t frameStart_ = 0;
  uint64_t nextScanOut_ = 0;
  std::vector<uint8_t> lines_;  // the frame's lines taken so far
  int linesScanned_ = 0;
  uint64_t nextLineDue_ = 0;
  FrameSink* sink_ = nullptr;
};

// 70.086 frames a second, kept exact in integers: the scan-out period is
// PitHz * 1000 / ScanOutsPerKiloSecond clocks.
inline constexpr uint64_t ScanOutsPerKiloSecond = 70086;
inline constexpr double ScanOutHz = ScanOutsPerKiloSecond / 1000.0;

// Virtual time of scan-out number n.
uint64_t ScanOutTime(uint64_t n);

// A picture of colour indices as 3 bytes a pixel, through a palette.
std::vector<uint8_t> IndexedToRgb(const std::vector<uint8_t>& indices, const std::array<uint8_t, 768>& palette);

}  // namespace machine

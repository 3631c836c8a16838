// The VGA as the show sees it: the DAC (colour look-up table), the CRTC's
// index/data pair, mode-13h video memory, and a beam that scans the 640x400
// picture out line by line, 70.086 frames a second of virtual time. Each line
// shows memory and colours as they stood when the beam took it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hardware/vga.h"

namespace machine {

class TextScreen;
class Vga;

inline constexpr int ScanWidth = 640;
inline constexpr int ScanHeight = 400;     // visible lines of a frame
inline constexpr int LinesPerFrame = 449;  // with the vertical blanking after them

// A palette in force from a line of the frame on: 256 colours as 8-bit RGB.
struct PaletteBand {
  int firstLine = 0;
  std::array<uint8_t, 768> rgb{};
  bool operator==(const PaletteBand&) const = default;
};

// The picture as the monitor showed it: a colour index a pixel, each line
// looked up in the palette of the band it falls in.
struct Picture {
  std::vector<uint8_t> pixels;     // ScanWidth x ScanHeight
  std::vector<PaletteBand> bands;  // in line order, the first from line 0
  // The line after the last one band `b` colours.
  int BandEnd(size_t b) const { return b + 1 < bands.size() ? bands[b + 1].firstLine : ScanHeight; }
  bool operator==(const Picture&) const = default;
};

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
  // `now` places a DAC write on the beam: it shows from the line being scanned.
  void Out8(uint16_t port, uint8_t value, uint64_t now);

  // Interrupt 10h mode set at `now`: 03h or 13h. Clears video memory, loads
  // the BIOS palette and the mode's CRTC values.
  void SetMode(uint8_t mode, uint64_t now);
  uint8_t Mode() const { return mode_; }

  uint8_t* VideoMemory() { return vram_.data(); }
  const uint8_t* VideoMemory() const { return vram_.data(); }
  // DAC entries as 6-bit levels, 3 bytes per entry.
  const std::array<uint8_t, 768>& Dac() const { return dac_; }
  uint8_t Crtc(uint8_t index) const { return index < CrtcCount ? crtc_[index] : 0; }
  // Scan lines each mode-13h pixel row is repeated on (maximum scan line + 1).
  int RowRepeat() const { return (crtc_[vga::CrtcMaximumScanLine] & vga::MaximumScanLineMask) + 1; }

  // 8x16 glyphs of code page 437 (4096 bytes) for text mode; none draws blank cells.
  void SetFont(const uint8_t* font8x16) { font_ = font8x16; }

  // The frame the monitor shows, as Render() gives it in two parts. Its
  // colour indices: lines the beam has passed since the last scan-out show
  // what they showed then; the rest show memory as it is now.
  void RenderIndexed(const TextScreen& text, std::vector<uint8_t>& pixels) const;
  // Its palettes: each line coloured through the DAC (in text mode, the
  // sixteen text colours) as it stood when the beam reached the line.
  // Without a change of colours during the frame, one band.
  std::vector<PaletteBand> Bands() const;
  void Bands(std::vector<PaletteBand>& bands) const;  // into `bands`, its room kept
  void Render(const TextScreen& text, Picture& picture) const;
  // Whether the two frames' lines were coloured alike (their bands equal),
  // told without making the bands.
  bool SameColours(const Vga& other) const;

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
  std::span<const uint8_t> ScannedLines() const { return lines_; }
  // This VGA without the frame in progress: the picture its memory and
  // colours make now, which the monitor settles on once nothing changes any more.
  Vga Settled() const;

 private:
  // A change of the colours in force: a DAC byte or, at ModeSlot, a mode set
  // (which loads the BIOS palette), from the line the beam was on.
  struct ColourChange {  // in four bytes: a flash logs some 17000 a frame
    uint32_t line : 9;
    uint32_t slot : 10;
    uint32_t value : 8;
  };
  static constexpr uint16_t ModeSlot = 768;
  // The frame's colours replayed line by line.
  struct ColourReplay {
    explicit ColourReplay(const Vga& vga);
    void To(int line);  // the changes up to and on `line` applied
    int NextLine() const { return next < changes->size() ? (*changes)[next].line : ScanHeight; }
    std::array<uint8_t, 768> Colours() const;
    const std::vector<ColourChange>* changes;
    size_t next = 0;
    uint8_t mode;
    std::array<uint8_t, 768> dac;
  };
  // The first line the beam has not yet reached at `now` (ScanHeight in the blanking).
  int BeamLine(uint64_t now) const;
  void NoteColourChange(uint64_t now, uint16_t slot, uint8_t value);
  bool RepeatsLineAbove(int line) const;
  void ScanLine(const TextScreen& text, int line, uint8_t* out) const;  // 640 colour indices
  void ScanLinesTo(const TextScreen& text, uint64_t now);
  uint64_t LineTime(int line) const;
  int LinesScanned() const { return int(lines_.size() / ScanWidth); }

  uint8_t mode_ = vga::TextMode;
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
  // The frame's colour changes in order, and the mode and DAC its first line
  // found (kept only once a change comes: until then they are the current ones).
  std::vector<ColourChange> colourChanges_;
  uint8_t frameMode_ = vga::TextMode;
  std::array<uint8_t, 768> frameDac_{};
  uint64_t nextLineDue_ = 0;
  FrameSink* sink_ = nullptr;
};

// 70.086 frames a second, kept exact in integers: the scan-out period is
// PitHz * 1000 / ScanOutsPerKiloSecond clocks.
inline constexpr uint64_t ScanOutsPerKiloSecond = 70086;
inline constexpr double ScanOutHz = ScanOutsPerKiloSecond / 1000.0;

// Virtual time of scan-out number n.
uint64_t ScanOutTime(uint64_t n);

// The picture as 3 bytes a pixel.
std::vector<uint8_t> PictureToRgb(const Picture& picture);

// The picture as one 32-bit word a pixel: `colours` makes a band's 256
// words from its palette.
template <typename Colours>
void PictureToWords(const Picture& picture, uint32_t* out, Colours colours) {
  for (size_t b = 0; b < picture.bands.size(); ++b) {
    const std::array<uint32_t, 256> words = colours(picture.bands[b].rgb);
    const size_t end = size_t(picture.BandEnd(b)) * ScanWidth;
    for (size_t i = size_t(picture.bands[b].firstLine) * ScanWidth; i < end; ++i) out[i] = words[picture.pixels[i]];
  }
}

}  // namespace machine

#include "machine/vga.h"

#include <algorithm>
#include <cstring>

#include "machine/pc.h"
#include "machine/text_screen.h"

namespace machine {

namespace {

constexpr std::array<uint8_t, Vga::CrtcCount> CrtcMode13 = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                                            0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x0E,
                                                            0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, Vga::CrtcCount> CrtcMode03 = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                                            0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                            0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};

// The sixteen text colours, as 6-bit levels.
constexpr uint8_t EgaColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// The BIOS's 256-colour palette: the text colours, sixteen greys, then three
// brightness blocks of three saturations, each a ring of 24 hues; black to the end.
std::array<uint8_t, 768> MakeBiosPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 16; ++i) std::copy_n(EgaColours[i], 3, &p[i * 3]);
  constexpr uint8_t Greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) std::fill_n(&p[(16 + i) * 3], 3, Greys[i]);
  constexpr uint8_t Levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Hue ring as level indices (r, g, b): blue, magenta, red, yellow, green, cyan.
  constexpr uint8_t Ring[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                   {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                   {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                   {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int entry = 32;
  for (const auto& level : Levels)
    for (const auto& hue : Ring) {
      for (int c = 0; c < 3; ++c) p[entry * 3 + c] = level[hue[c]];
      ++entry;
    }
  return p;
}

const std::array<uint8_t, 768>& BiosPalette() {
  static const std::array<uint8_t, 768> palette = MakeBiosPalette();
  return palette;
}

// A 6-bit DAC level as the 8-bit value a monitor capture shows.
inline uint8_t Expand6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The colours a mode shows as 8-bit RGB: the DAC in mode 13h, the sixteen
// text colours in text mode.
std::array<uint8_t, 768> Colours(uint8_t mode, const std::array<uint8_t, 768>& dac) {
  std::array<uint8_t, 768> p{};
  if (mode == vga::GraphicsMode) {
    for (int i = 0; i < 768; ++i) p[i] = Expand6(dac[i]);
  } else {
    for (int i = 0; i < 16 * 3; ++i) p[i] = Expand6(EgaColours[i / 3][i % 3]);
  }
  return p;
}

}  // namespace

uint64_t ScanOutTime(uint64_t n) { return n * PitHz * 1000 / ScanOutsPerKiloSecond; }

std::vector<uint8_t> PictureToRgb(const Picture& picture) {
  std::vector<uint8_t> rgb(picture.pixels.size() * 3);
  for (size_t b = 0; b < picture.bands.size(); ++b) {
    const std::array<uint8_t, 768>& palette = picture.bands[b].rgb;
    const size_t end = size_t(picture.BandEnd(b)) * ScanWidth;
    for (size_t i = size_t(picture.bands[b].firstLine) * ScanWidth; i < end; ++i)
      std::copy_n(&palette[size_t(picture.pixels[i]) * 3], 3, &rgb[i * 3]);
  }
  return rgb;
}

// The lines taken grow into room made once; a copy (a frame kept to show
// later) holds only the lines taken.
Vga::Vga() : vram_(VideoMemorySize, 0) {
  lines_.reserve(size_t(ScanWidth) * ScanHeight);
  frameStart_ = ScanOutTime(0);
  nextScanOut_ = ScanOutTime(1);
  nextLineDue_ = frameStart_;
}

void Vga::SetMode(uint8_t mode, uint64_t now) {
  NoteColourChange(now, ModeSlot, mode);
  mode_ = mode;
  std::fill(vram_.begin(), vram_.end(), 0);
  dac_ = BiosPalette();
  dacWriteIndex_ = 0;
  dacComponent_ = 0;
  crtc_ = mode == vga::GraphicsMode ? CrtcMode13 : CrtcMode03;
}

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case vga::CrtcIndexPort:
      return crtcIndex_;
    case vga::CrtcDataPort:
      return Crtc(crtcIndex_);
    case vga::DacWriteIndexPort:
      return dacWriteIndex_;
    default:
      return 0xFF;
  }
}

void Vga::Out8(uint16_t port, uint8_t value, uint64_t now) {
  switch (port) {
    case vga::DacWriteIndexPort:
      dacWriteIndex_ = value;
      dacComponent_ = 0;
      return;
    case vga::DacDataPort: {
      const uint16_t slot = uint16_t(dacWriteIndex_ * 3 + dacComponent_);
      const uint8_t level = value & 0x3F;  // six bits kept
      if (dac_[slot] != level) NoteColourChange(now, slot, level);
      dac_[slot] = level;
      if (++dacComponent_ == 3) {
        dacComponent_ = 0;
        ++dacWriteIndex_;  // wraps from 255 to 0
      }
      return;
    }
    case vga::CrtcIndexPort:
      crtcIndex_ = value;
      return;
    case vga::CrtcDataPort:
      if (crtcIndex_ < CrtcCount) crtc_[crtcIndex_] = value;
      return;
    default:
      return;
  }
}

// The sink sees the frame that has just ended; the lines and colour changes
// taken for it are dropped afterwards, also when the sink ends the run by
// throwing. The next frame starts in the colours in force now.
void Vga::ScanOut(const TextScreen& text, uint64_t time) {
  ++scanOuts_;
  frameStart_ = nextScanOut_;
  nextScanOut_ = ScanOutTime(scanOuts_ + 1);
  nextLineDue_ = frameStart_;
  struct NextFrame {
    Vga& vga;
    ~NextFrame() {
      vga.lines_.clear();
      vga.colourChanges_.clear();
    }
  } next{*this};
  if (sink_) sink_->OnScanOut(*this, text, time);
}

Vga Vga::Settled() const {
  Vga settled = *this;
  settled.lines_.clear();
  settled.colourChanges_.clear();
  return settled;
}

// Lines whose moment is before `now` have been taken (as ScanLinesTo counts
// them): ceil((now - frame start) * 449 / period) of them.
int Vga::BeamLine(uint64_t now) const {
  if (now <= frameStart_) return 0;
  const uint64_t period = nextScanOut_ - frameStart_;
  return int(std::min<uint64_t>(ScanHeight, ((now - frameStart_) * LinesPerFrame + period - 1) / period));
}

// Only the line a change fell on is kept, not the lines before it: their
// colour indices do not depend on the colours.
void Vga::NoteColourChange(uint64_t now, uint16_t slot, uint8_t value) {
  if (colourChanges_.empty()) {
    frameMode_ = mode_;
    frameDac_ = dac_;
  }
  colourChanges_.push_back({uint16_t(BeamLine(now)), slot, value});
}

Vga::ColourReplay::ColourReplay(const Vga& vga)
    : changes(&vga.colourChanges_),
      mode(changes->empty() ? vga.mode_ : vga.frameMode_),
      dac(changes->empty() ? vga.dac_ : vga.frameDac_) {}

void Vga::ColourReplay::To(int line) {
  for (; next < changes->size() && (*changes)[next].line <= line; ++next) {
    const ColourChange& change = (*changes)[next];
    if (change.slot == ModeSlot) {
      mode = change.value;
      dac = BiosPalette();
    } else {
      dac[change.slot] = change.value;
    }
  }
}

std::array<uint8_t, 768> Vga::ColourReplay::Colours() const { return machine::Colours(mode, dac); }

// A change in the blanking after the last line is the next frame's. Lines
// that look alike share a band.
void Vga::Bands(std::vector<PaletteBand>& bands) const {
  bands.clear();
  // Room for a band at each line a change fell on, made at once and after
  // the old room is given back: a frame of hundreds of bands would otherwise
  // hold two copies on the way. Room far beyond that is given back too, so
  // the frames after a flash do not keep the flash's.
  size_t lines = 1;
  for (size_t i = 0; i < colourChanges_.size() && colourChanges_[i].line < ScanHeight; ++i)
    lines += i == 0 || colourChanges_[i].line != colourChanges_[i - 1].line;
  if (bands.capacity() < lines || bands.capacity() > 2 * lines) bands = {};
  bands.reserve(lines);
  ColourReplay replay(*this);
  for (int line = 0; line < ScanHeight; line = replay.NextLine()) {
    replay.To(line);
    const std::array<uint8_t, 768> rgb = replay.Colours();
    if (bands.empty() || rgb != bands.back().rgb) bands.push_back({line, rgb});
  }
}

std::vector<PaletteBand> Vga::Bands() const {
  std::vector<PaletteBand> bands;
  Bands(bands);
  return bands;
}

// Compared where either frame's colours change.
bool Vga::SameColours(const Vga& other) const {
  ColourReplay mine(*this), theirs(other);
  for (int line = 0; line < ScanHeight; line = std::min(mine.NextLine(), theirs.NextLine())) {
    mine.To(line);
    theirs.To(line);
    if (mine.Colours() != theirs.Colours()) return false;
  }
  return true;
}

void Vga::Render(const TextScreen& text, Picture& picture) const {
  RenderIndexed(text, picture.pixels);
  Bands(picture.bands);
}

// The beam's moment on a line of the current frame: the frame's 449 lines
// share its period evenly, the 400 visible ones first.
uint64_t Vga::LineTime(int line) const {
  return frameStart_ + (nextScanOut_ - frameStart_) * uint64_t(line) / LinesPerFrame;
}

// A mode-13h row repeated on several lines shows what its first line fetched,
// so a row is never split between two pictures.
void Vga::ScanLinesTo(const TextScreen& text, uint64_t now) {
  const int first = LinesScanned();
  int end = first;
  while (end < ScanHeight && LineTime(end) < now) ++end;
  lines_.resize(size_t(end) * ScanWidth);
  for (int line = first; line < end; ++line) {
    uint8_t* out = lines_.data() + size_t(line) * ScanWidth;
    if (RepeatsLineAbove(line))
      std::memcpy(out, out - ScanWidth, ScanWidth);
    else
      ScanLine(text, line, out);
  }
  nextLineDue_ = end < ScanHeight ? LineTime(end) : UINT64_MAX;
}

// Mode 13h: each byte is two dots wide; each pixel row is repeated on
// RowRepeat() scan lines, so the 400 lines show 400 / RowRepeat() rows.
bool Vga::RepeatsLineAbove(int line) const { return mode_ == vga::GraphicsMode && line % RowRepeat() != 0; }

void Vga::ScanLine(const TextScreen& text, int line, uint8_t* out) const {
  if (mode_ == vga::GraphicsMode) {
    const uint32_t rowStart = uint32_t(line / RowRepeat()) * 320;
    // The row copied out first (it may wrap past the segment's end), so the
    // doubling loop cannot overlap its output and vectorises.
    std::array<uint8_t, 320> row;
    const uint32_t start = rowStart % VideoMemorySize;
    const uint32_t beforeEnd = std::min<uint32_t>(320, VideoMemorySize - start);
    std::memcpy(row.data(), vram_.data() + start, beforeEnd);
    std::memcpy(row.data() + beforeEnd, vram_.data(), 320 - beforeEnd);
    for (uint32_t x = 0; x < 320; ++x) out[2 * x] = out[2 * x + 1] = row[x];
    return;
  }
  const int row = line / 16, glyphLine = line % 16;
  for (int col = 0; col < TextScreen::Columns; ++col) {
    const uint8_t attr = text.Attribute(row, col);
    const uint8_t bits = font_ ? font_[text.Char(row, col) * 16 + glyphLine] : 0;
    for (int dot = 0; dot < 8; ++dot) *out++ = (bits & (0x80 >> dot)) ? (attr & 15) : ((attr >> 4) & 7);
  }
}

void Vga::RenderIndexed(const TextScreen& text, std::vector<uint8_t>& pixels) const {
  pixels.resize(size_t(ScanWidth) * ScanHeight);
  const int scanned = LinesScanned();
  for (int line = 0; line < ScanHeight; ++line) {
    uint8_t* out = pixels.data() + size_t(line) * ScanWidth;
    if (line < scanned)
      std::memcpy(out, lines_.data() + size_t(line) * ScanWidth, ScanWidth);
    else if (RepeatsLineAbove(line))
      std::memcpy(out, out - ScanWidth, ScanWidth);
    else
      ScanLine(text, line, out);
  }
}

}  // namespace machine

#include "show/palette.h"

#include "hardware/vga.h"
#include "system.h"

namespace dubla {

namespace {
constexpr uint32_t GreyStepMs = 50;
constexpr uint32_t FadeStepMs = 5;
constexpr uint8_t FlashSteps = 63;
constexpr uint8_t FadeSteps = 64;

// The grey counter runs 6..13, then wraps back to 7.
uint8_t NextGreyEntry(uint8_t c) { return c >= 13 ? 7 : uint8_t(c + 1); }
}  // namespace

void AnnouncePalette(System& s, const char* what) {
  if (s.events.palette) s.events.palette(what);
}

void SetDacColor(System& s, uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
  s.platform.Out8(vga::DacWriteIndexPort, entry);
  s.platform.Out8(vga::DacDataPort, red);
  s.platform.Out8(vga::DacDataPort, green);
  s.platform.Out8(vga::DacDataPort, blue);
}

void SetDacRange(System& s, uint8_t first, uint8_t last, uint8_t red, uint8_t green, uint8_t blue) {
  for (int e = first; e <= last; ++e) SetDacColor(s, uint8_t(e), red, green, blue);
}

void UploadPalette(System& s, const Palette& palette) {
  AnnouncePalette(s, "UploadPalette");
  s.platform.Out8(vga::DacWriteIndexPort, 0);
  for (uint8_t c : palette) s.platform.Out8(vga::DacDataPort, c);
}

void FillPalette(System& s, uint8_t red, uint8_t green, uint8_t blue) {
  AnnouncePalette(s, "FillPalette");
  SetDacRange(s, 0, 255, red, green, blue);
}

void RevealGreys(System& s) {
  AnnouncePalette(s, "RevealGreys");
  uint8_t c = 6;
  do {
    const uint8_t grey = uint8_t(c + 50);
    SetDacColor(s, c, grey, grey, grey);
    s.platform.DelayMs(GreyStepMs);
    c = NextGreyEntry(c);
  } while (c + 50 != 63);
}

void DimGreys(System& s) {
  AnnouncePalette(s, "DimGreys");
  uint8_t c = 13;
  do {
    const uint8_t grey = uint8_t(63 - (c + 50));
    SetDacColor(s, c, grey, grey, grey);
    s.platform.DelayMs(GreyStepMs);
    c = NextGreyEntry(c);
  } while (63 - (c + 50) != 0);
}

// Not a fade: a component stays black until the step passes it, then wraps
// to the top of the DAC's six bits and darkens one level a step.
void FlashIn(System& s) {
  AnnouncePalette(s, "FlashIn");
  for (int step = 0; step < FlashSteps; ++step) {
    s.platform.Out8(vga::DacWriteIndexPort, 0);
    for (uint8_t c : s.show.PicturePalette) {
      const int d = c - step;
      s.platform.Out8(vga::DacDataPort, d > 0 ? 0 : uint8_t(d));
    }
  }
}

void FadeToBlack(System& s) {
  AnnouncePalette(s, "FadeToBlack");
  const Palette& p = s.show.PicturePalette;
  const auto dim = [](uint8_t c, int step) { return uint8_t(c > step ? c - step : 0); };
  for (int step = 0; step < FadeSteps; ++step) {
    for (int e = 0; e < 256; ++e)
      SetDacColor(s, uint8_t(e), dim(p[e * 3], step), dim(p[e * 3 + 1], step), dim(p[e * 3 + 2], step));
    s.platform.DelayMs(FadeStepMs);
  }
}

}  // namespace dubla

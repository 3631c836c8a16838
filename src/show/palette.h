// Every colour change of the show goes through the VGA's DAC ports.
#pragma once

#include <array>
#include <cstdint>

namespace dubla {

struct System;

using Palette = std::array<uint8_t, 768>;

void SetDacColor(System& s, uint8_t entry, uint8_t red, uint8_t green, uint8_t blue);
// SetDacColor for entries first to last, in rising order.
void SetDacRange(System& s, uint8_t first, uint8_t last, uint8_t red, uint8_t green, uint8_t blue);
void UploadPalette(System& s, const Palette& palette);
void FillPalette(System& s, uint8_t red, uint8_t green, uint8_t blue);
void RevealGreys(System& s);
void DimGreys(System& s);
void FlashIn(System& s);
void FadeToBlack(System& s);

// Tells a recorder that a whole-palette upload or effect begins.
void AnnouncePalette(System& s, const char* what);

}  // namespace dubla

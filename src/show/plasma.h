// The sine plasma: 160x100 cells, redrawn until the music's cue.
#pragma once

#include <array>
#include <cstdint>

#include "show/palette.h"

namespace dubla {

struct System;

using SineTableBytes = std::array<uint8_t, 256>;

// sin(i * pi/128 - 5) * 31 + 32, rounded: 1 to 63.
SineTableBytes BuildSineTable();
// (sine[i], sine[255 - i], sine[i] / 2), entries 0 to 3 then replaced.
Palette PlasmaPalette(const SineTableBytes& sine);
inline constexpr uint32_t PlasmaFrameBytes = 32000;  // 100 rows of 320 bytes

// The cells of one frame for the phase counters p, q, r: 100 rows of 320 bytes.
void ComputePlasmaFrame(uint8_t* rows, const SineTableBytes& sine, uint16_t p, uint16_t q, uint16_t r);
// Draws that frame over the first 32000 bytes of video memory, top row first,
// 16-bit writes straight into the visible screen.
void DrawPlasmaFrame(System& s, const SineTableBytes& sine, uint16_t p, uint16_t q, uint16_t r);

// Returns after the first frame at whose end the song is at order 8, row 48.
void RunPlasma(System& s);

}  // namespace dubla

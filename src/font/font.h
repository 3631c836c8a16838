// The text-mode font of the window: 8x16 glyphs in code page 437 order, as
// the VGA's character generator holds them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace font {

using Font8x16 = std::array<uint8_t, 256 * 16>;

// Picks the 256 code-page-437 glyphs out of a PC screen font (PSF version 1,
// 8x16). With a Unicode table each character is found by its code point, so
// fonts in other orders work too (control codes keep their places); without
// one the font is taken as code page 437. Returns false and says why for anything else.
bool Cp437FontFromPsf(std::span<const uint8_t> psf, Font8x16& font, std::string& error);

// The console font built into the program.
extern const Font8x16 VgaFont;

}  // namespace font

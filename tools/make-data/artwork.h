// The three pictures: the backdrop (0) and the two sheets of pieces (1 and 2),
// all drawn for picture 0's palette.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "canvas.h"

namespace makedata {

using Palette = std::array<uint8_t, 768>;  // 6-bit levels

// Runs of the palette, each dark to light.
inline constexpr uint8_t Background = 0;  // the opening's dark violet
inline constexpr uint8_t Black = 1;
inline constexpr uint8_t White = 2;
inline constexpr uint8_t TitleFirst = 6;  // entries 6..12 light one by one
inline constexpr uint8_t TitleLast = 12;
inline constexpr uint8_t SkyRamp = 14;  // 64 entries, night to sunset
inline constexpr uint8_t BananaRamp = 78;
inline constexpr uint8_t GreenRamp = 110;
inline constexpr uint8_t SeaRamp = 142;
inline constexpr uint8_t SandRamp = 174;
inline constexpr uint8_t GreyRamp = 206;
inline constexpr uint8_t RoseRamp = 238;  // 16 entries
inline constexpr int RampSize = 32;

Palette ShowPalette();

// Where the show takes pieces from: every other pixel of a sheet is the key.
extern const std::vector<Rect> TitleSheetPieces;    // picture 2
extern const std::vector<Rect> CollageSheetPieces;  // picture 1

Canvas DrawBackdrop();
Canvas DrawTitleSheet();
Canvas DrawCollageSheet();

}  // namespace makedata

// The generator's own 5x7 pixel font, enlarged with bevelled diagonals.
#pragma once

#include <string_view>
#include <vector>

#include "canvas.h"

namespace makedata {

// A coverage mask of set pixels.
struct Mask {
  int w = 0, h = 0;
  std::vector<uint8_t> bits;
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && bits[static_cast<size_t>(y) * w + x]; }
};

// The text enlarged by any factor, its diagonal steps bevelled.
Mask TextMask(std::string_view text, int scale);

// Draws the mask with its top-left corner at (x, y); a shadow colour of -1 draws none.
void DrawMask(Canvas& c, const Mask& m, int x, int y, uint8_t colour, int shadow = -1);

// Centres the text on the point.
void DrawTextCentred(Canvas& c, std::string_view text, int scale, int cx, int cy, uint8_t colour, int shadow = -1);

}  // namespace makedata

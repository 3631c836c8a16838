// A 320x200 picture of palette indices and the drawing the artwork needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace makedata {

inline constexpr int Width = 320;
inline constexpr int Height = 200;
inline constexpr uint8_t Key = 255;  // the show's transparent colour

struct Rect {
  int x1, y1, x2, y2;  // corners inclusive
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
  Rect Inset(int d) const { return {x1 + d, y1 + d, x2 - d, y2 - d}; }
  int W() const { return x2 - x1 + 1; }
  int H() const { return y2 - y1 + 1; }
};

inline constexpr Rect Screen{0, 0, Width - 1, Height - 1};

struct Canvas {
  std::array<uint8_t, Width * Height> pixels{};
  Rect clip = Screen;  // drawing outside it is dropped

  explicit Canvas(uint8_t fill) { pixels.fill(fill); }
  void Set(int x, int y, uint8_t c) {
    if (clip.Contains(x, y)) pixels[static_cast<size_t>(y) * Width + x] = c;
  }
  uint8_t Get(int x, int y) const { return pixels[static_cast<size_t>(y) * Width + x]; }
};

int ISqrt(int64_t v);

// Paints every pixel of the box for which shade(x, y) is not negative.
template <typename Shade>
void Paint(Canvas& c, Rect box, Shade shade) {
  for (int y = box.y1; y <= box.y2; ++y)
    for (int x = box.x1; x <= box.x2; ++x) {
      const int v = shade(x, y);
      if (v >= 0) c.Set(x, y, static_cast<uint8_t>(v));
    }
}

void FillRect(Canvas& c, Rect r, uint8_t colour);
void FillDisc(Canvas& c, int cx, int cy, int r, uint8_t colour);

// 4x4 ordered dither threshold, 0..15.
int Bayer(int x, int y);

}  // namespace makedata

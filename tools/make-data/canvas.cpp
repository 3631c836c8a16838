#include "canvas.h"

namespace makedata {

int ISqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 0, bit = int64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<int>(r);
}

void FillRect(Canvas& c, Rect r, uint8_t colour) {
  Paint(c, r, [&](int, int) { return colour; });
}

void FillDisc(Canvas& c, int cx, int cy, int r, uint8_t colour) {
  Paint(c, {cx - r, cy - r, cx + r, cy + r}, [&](int x, int y) {
    const int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r + r ? colour : -1;
  });
}

int Bayer(int x, int y) {
  static constexpr int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return m[y & 3][x & 3];
}

}  // namespace makedata

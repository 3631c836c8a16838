// A small "dubla.dat" for the show's tests: a silent 4-channel module (one
// empty pattern played `orders` times, 120 ms a row at speed 6 and tempo 125
// unless its first row sets others) padded to the picture area, then three
// pictures whose palettes and pixels are easy to predict.
#pragma once

#include <cstdint>
#include <vector>

#include "system.h"

namespace support {

inline uint8_t PicturePixel(int picture, int x, int y) { return uint8_t(x * 7 + y * 13 + picture * 91); }
inline uint8_t PalettePick(int picture, int i) { return uint8_t((i * 5 + picture * 17) % 64); }

std::vector<uint8_t> SilentModule(int orders = 12, uint8_t speed = 6, uint8_t tempo = 125);
std::vector<uint8_t> DataFile(int orders = 12, uint8_t speed = 6, uint8_t tempo = 125);

// A PC without the sound card, for tests that need no music.
inline dubla::SystemConfig NoCard() {
  dubla::SystemConfig c;
  c.pc.gf1.present = false;
  return c;
}

}  // namespace support

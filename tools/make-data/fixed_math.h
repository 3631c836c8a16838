// Integer-only helpers, so the generator writes the same bytes on every host.
#pragma once

#include <cstdint>

namespace makedata {

inline constexpr int SineSteps = 4096;  // one full turn
inline constexpr int SineScale = 32767;

// Sine of phase / 4096 turns, scaled to +-32767.
int Sine(uint32_t phase);

// xorshift32: the generator's only source of noise.
struct Rng {
  uint32_t state;
  uint32_t Next();
  int Signed();  // -32768 .. 32767
};

}  // namespace makedata

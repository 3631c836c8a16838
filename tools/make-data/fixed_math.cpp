#include "fixed_math.h"

#include <array>

namespace makedata {
namespace {

// Q28 fixed point; a quarter turn is pi/2.
constexpr int64_t One = int64_t{1} << 28;
constexpr int64_t HalfPi = 421657428;

// Taylor series of sin(x) for 0 <= x <= pi/2, all in Q28.
constexpr int64_t SinQ28(int64_t x) {
  const int64_t x2 = (x * x) >> 28;
  int64_t term = x;
  int64_t sum = x;
  for (int k = 1; k < 12; ++k) {
    term = -((term * x2) >> 28) / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

constexpr std::array<int16_t, SineSteps / 4 + 1> BuildQuarter() {
  std::array<int16_t, SineSteps / 4 + 1> q{};
  for (int i = 0; i <= SineSteps / 4; ++i) {
    const int64_t x = HalfPi * i / (SineSteps / 4);
    q[i] = static_cast<int16_t>((SinQ28(x) * SineScale + One / 2) >> 28);
  }
  return q;
}

constexpr auto Quarter = BuildQuarter();

}  // namespace

int Sine(uint32_t phase) {
  const uint32_t p = phase % SineSteps;
  const uint32_t q = SineSteps / 4;
  if (p < q) return Quarter[p];
  if (p < 2 * q) return Quarter[2 * q - p];
  if (p < 3 * q) return -Quarter[p - 2 * q];
  return -Quarter[4 * q - p];
}

uint32_t Rng::Next() {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

int Rng::Signed() { return static_cast<int>(Next() >> 16) - 32768; }

}  // namespace makedata

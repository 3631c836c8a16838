#include "host/polyphase.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "machine/cpu_features.h"

namespace host {

namespace {

constexpr int Channels = 2;
constexpr int Span = PolyphaseTaps * Channels;  // floats in one phase's sum
// Consumed input is dropped in batches, not frame by frame.
constexpr int64_t DropFrames = 8192;

// The modified Bessel function of order 0, by its power series.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The low-pass at `up` times the input rate, PolyphaseTaps * up long with the
// last tap 0 so that its centre falls on a tap; unity gain at the input rate.
std::vector<double> Prototype(int up) {
  const int length = PolyphaseTaps * up - 1;
  const double centre = (length - 1) / 2.0;
  const double a = Polyphase::StopbandDb;
  const double beta = 0.1102 * (a - 8.7);
  const double transition = (a - 7.95) / (14.36 * (length - 1));  // Kaiser's estimate, in cycles per tap
  const double cutoff = 0.5 / up - transition / 2;
  std::vector<double> h(size_t(length) + 1, 0.0);
  double sum = 0;
  for (int k = 0; k < length; ++k) {
    const double x = k - centre;
    const double sinc = x == 0 ? 1 : std::sin(2 * std::numbers::pi * cutoff * x) / (2 * std::numbers::pi * cutoff * x);
    const double r = 2 * k / double(length - 1) - 1;
    h[size_t(k)] = 2 * cutoff * sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
    sum += h[size_t(k)];
  }
  for (double& v : h) v *= up / sum;
  return h;
}

// Both sums of L R L R to 16 bits, rounded to nearest and saturated.
void Store(__m128 q, int16_t* out) {
  q = _mm_add_ps(q, _mm_movehl_ps(q, q));
  const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(q), _mm_setzero_si128());
  const int32_t pair = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &pair, sizeof pair);
}

const bool HaveEights = machine::HaveAvx2Fma();

__attribute__((target("avx2,fma"))) void DotEights(const float* c, const float* x, int16_t* out) {
  __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
  for (int k = 0; k < Span; k += 16) {
    a = _mm256_fmadd_ps(_mm256_loadu_ps(c + k), _mm256_loadu_ps(x + k), a);
    b = _mm256_fmadd_ps(_mm256_loadu_ps(c + k + 8), _mm256_loadu_ps(x + k + 8), b);
  }
  const __m256 s = _mm256_add_ps(a, b);
  Store(_mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1)), out);
}

}  // namespace

void PolyphaseDotPortable(const float* c, const float* x, int16_t* out) {
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  for (int k = 0; k < Span; k += 8) {
    a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(c + k), _mm_loadu_ps(x + k)));
    b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(c + k + 4), _mm_loadu_ps(x + k + 4)));
  }
  Store(_mm_add_ps(a, b), out);
}

void PolyphaseDot(const float* c, const float* x, int16_t* out) {
  if (HaveEights)
    DotEights(c, x, out);
  else
    PolyphaseDotPortable(c, x, out);
}

Polyphase::Ratio Polyphase::RatioFor(double inputRate, double outputRate) {
  if (!(inputRate > 0) || !(outputRate >= inputRate)) return {};
  for (int up = 1; up <= MaxUp; ++up) {
    const double down = inputRate * up / outputRate;
    if (std::abs(down - std::round(down)) < 1e-9 * down) return {up, int(std::round(down))};
  }
  return {};
}

// Phase p's sum takes prototype taps p, p + up, ... against the input frames
// from the newest back, stored oldest first and each twice (left, right).
Polyphase::Polyphase(Ratio ratio) : ratio_(ratio) {
  const std::vector<double> h = Prototype(ratio.up);
  coefficients_.resize(size_t(ratio.up) * Span);
  for (int p = 0; p < ratio.up; ++p)
    for (int m = 0; m < PolyphaseTaps; ++m) {
      const auto v = float(h[size_t(p + (PolyphaseTaps - 1 - m) * ratio.up)]);
      coefficients_[size_t(p * Span + 2 * m)] = v;
      coefficients_[size_t(p * Span + 2 * m + 1)] = v;
    }
  Restart();
}

void Polyphase::Restart() {
  first_ = -(PolyphaseTaps - 1);  // silence before the first frame
  input_.assign(size_t(PolyphaseTaps - 1) * Channels, 0.0f);
  received_ = 0;
  made_ = 0;
}

void Polyphase::Process(const int16_t* frames, size_t count, std::vector<int16_t>& out) {
  input_.insert(input_.end(), frames, frames + Channels * count);
  received_ += count;
  Produce(std::numeric_limits<uint64_t>::max(), out);
}

void Polyphase::Drain(std::vector<int16_t>& out) {
  const auto up = uint64_t(ratio_.up), down = uint64_t(ratio_.down);
  const uint64_t total = (received_ * up + down / 2) / down;
  if (total > made_) {
    const auto newest = int64_t(((total - 1) * down + Delay()) / up);
    const int64_t held = first_ + int64_t(input_.size() / Channels);
    if (newest >= held) input_.resize(input_.size() + size_t(newest + 1 - held) * Channels, 0.0f);
    Produce(total, out);
  }
  Restart();
}

// Output frame n stands at n * down + Delay() on the filter's grid, `up` grid
// points to an input frame: it needs the input up to that frame.
void Polyphase::Produce(uint64_t limit, std::vector<int16_t>& out) {
  const auto up = uint64_t(ratio_.up), down = uint64_t(ratio_.down);
  const auto held = uint64_t(first_ + int64_t(input_.size() / Channels));
  const uint64_t ready = held * up > Delay() ? (held * up - Delay() + down - 1) / down : 0;
  const uint64_t end = std::min(limit, ready);
  if (end <= made_) return;
  const size_t at = out.size();
  out.resize(at + Channels * (end - made_));
  int16_t* o = out.data() + at;
  const uint64_t t = made_ * down + Delay();
  auto newest = int64_t(t / up);
  uint64_t phase = t % up;
  for (; made_ < end; ++made_, o += Channels) {
    const float* x = input_.data() + size_t(newest - (PolyphaseTaps - 1) - first_) * Channels;
    PolyphaseDot(coefficients_.data() + phase * Span, x, o);
    for (phase += down; phase >= up; phase -= up) ++newest;
  }
  const int64_t keep = newest - (PolyphaseTaps - 1);
  if (keep - first_ >= DropFrames) {
    input_.erase(input_.begin(), input_.begin() + (keep - first_) * Channels);
    first_ = keep;
  }
}

}  // namespace host

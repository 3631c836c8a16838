#include "audio/polyphase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "machine/cpu_features.h"
#if DUBLA_X86_SIMD
#include "audio/polyphase_avx2.h"
#endif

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

// A sum to 16 bits, saturated and rounded to nearest, ties to even: past
// 1.5 x 2^23 a float has no fraction bits, so adding that rounds the bounded
// sum to a whole number and taking it away again is exact.
int16_t RoundedSample(float sum) {
  constexpr float Magic = 0x1.8p23f;
  const float bounded = std::min(std::max(-32768.0f, sum), 32767.0f);
  return int16_t((bounded + Magic) - Magic);
}

#if DUBLA_X86_SIMD
const bool HaveEights = machine::HaveAvx2Fma();
#endif

}  // namespace

// Sixteen running sums, each over every sixteenth product and fused, then
// folded in halves to the left and right sums: the order the eight-lane form
// takes, so both make the same frames.
void PolyphaseDotPortable(const float* c, const float* x, int16_t* out) {
  constexpr int Lanes = 16;
  float sums[Lanes] = {};
  for (int k = 0; k < Span; k += Lanes)
    for (int j = 0; j < Lanes; ++j) sums[j] = std::fma(c[k + j], x[k + j], sums[j]);
  for (int half = Lanes / 2; half >= Channels; half /= 2)
    for (int j = 0; j < half; ++j) sums[j] += sums[j + half];
  out[0] = RoundedSample(sums[0]);
  out[1] = RoundedSample(sums[1]);
}

void PolyphaseDot(const float* c, const float* x, int16_t* out) {
#if DUBLA_X86_SIMD
  if (HaveEights) return PolyphaseDotAvx2(c, x, out);
#endif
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

#include "audio/polyphase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/bit_copy.h"
#include "machine/cpu_features.h"
#if DUBLA_X86_SIMD
#include "audio/polyphase_avx2.h"
#include "audio/polyphase_avx512.h"
#endif

namespace audio {

namespace {

constexpr int Channels = 2;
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

// The fused step of a running sum: one instruction where the build's target
// has it, else by odd rounding, which is faster than a libm call a tap even
// where libm finds the instruction at run time (and 30 times where it has none).
float Fused(float a, float b, float c) {
#ifdef FP_FAST_FMAF
  return std::fma(a, b, c);
#else
  return FusedMultiplyAddByOddRounding(a, b, c);
#endif
}

// One channel of one output frame, in the eight-lane form's order.
float Sum(const float* c, const float* x) {
  constexpr int Lanes = 8;
  float sums[Lanes] = {};
  for (int k = 0; k < PolyphaseTaps; k += Lanes)
    for (int j = 0; j < Lanes; ++j) sums[j] = Fused(c[k + j], x[k + j], sums[j]);
  for (int half = Lanes / 2; half >= 1; half /= 2)
    for (int j = 0; j < half; ++j) sums[j] += sums[j + half];
  return sums[0];
}

#if DUBLA_X86_SIMD
const bool HaveEights = machine::HaveAvx2Fma();
const bool HaveSixteens = machine::HaveAvx512();
#else
constexpr bool HaveSixteens = false;
#endif
// Only the sixteen-lane form reads the input interleaved.
const bool KeepInterleaved = HaveSixteens;

}  // namespace

// The product is exact in double. Rounding the double sum to float gives the
// exact sum rounded unless a midpoint between floats lies between the two or
// on the double sum; none lies strictly between a number and its nearest
// double, so only a double sum on a midpoint (low 29 bits a one, then zeros) can
// round wrong. Such sums, and those under float's normal range (where the
// midpoints lie elsewhere), are rounded to odd first; a zero sum is exact.
float FusedMultiplyAddByOddRounding(float a, float b, float c) {
  const double product = double(a) * double(b), addend = c;
  const double sum = product + addend;
  const auto bits = BitCopy<uint64_t>(sum);
  constexpr uint64_t Exponent = uint64_t(0x7FF) << 52, Smallest = uint64_t(1023 - 126) << 52;
  if ((bits & 0x1FFFFFFF) != 0x10000000 && ((bits & Exponent) >= Smallest || (bits << 1) == 0)) return float(sum);
  const double back = sum - product;  // Knuth's two-sum: what rounding lost
  const double lost = (product - (sum - back)) + (addend - back);
  // An even last bit with something lost steps one toward the exact sum, to
  // its odd neighbour; a lost NaN (from an infinity) steps nothing.
  const bool inexact = lost > 0 || lost < 0;
  const uint64_t toward = (lost > 0) == (sum > 0) ? 1 : ~uint64_t(0);
  return float(BitCopy<double>(bits + ((bits & 1) == 0 && inexact ? toward : 0)));
}

void PolyphaseSumsPortable(const PolyphaseRun& run, size_t frames, int16_t* out) {
  for (PolyphaseStep step{run.phase, 0}; frames > 0; --frames, out += 2, step.Next(run)) {
    const float* c = run.coefficients + size_t(step.phase) * PolyphaseTaps;
    out[0] = RoundedSample(Sum(c, run.left + step.at));
    out[1] = RoundedSample(Sum(c, run.right + step.at));
  }
}

void PolyphaseSums(const PolyphaseRun& run, size_t frames, int16_t* out) {
#if DUBLA_X86_SIMD
  if (HaveSixteens) return PolyphaseSumsAvx512(run, frames, out);
  if (HaveEights) return PolyphaseSumsAvx2(run, frames, out);
#endif
  PolyphaseSumsPortable(run, frames, out);
}

std::vector<PolyphaseForm> PolyphaseForms() {
  std::vector<PolyphaseForm> forms;
#if DUBLA_X86_SIMD
  if (HaveSixteens) forms.push_back({"avx512", PolyphaseSumsAvx512});
  if (HaveEights) forms.push_back({"avx2", PolyphaseSumsAvx2});
#endif
  forms.push_back({"portable", PolyphaseSumsPortable});
  return forms;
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
// from the newest back, stored oldest first.
Polyphase::Polyphase(Ratio ratio)
    : ratio_(ratio),
      coefficients_(new (std::align_val_t{Alignment}) float[size_t(ratio.up) * PolyphaseTaps * (1 + Channels)]) {
  const std::vector<double> h = Prototype(ratio.up);
  const size_t count = size_t(ratio.up) * PolyphaseTaps;
  for (size_t i = 0; i < count; ++i) {
    const size_t p = i / PolyphaseTaps, m = i % PolyphaseTaps;
    coefficients_[i] = float(h[p + (PolyphaseTaps - 1 - m) * size_t(ratio.up)]);
    coefficients_[count + Channels * i] = coefficients_[count + Channels * i + 1] = coefficients_[i];
  }
  Restart();
}

void Polyphase::Restart() {
  first_ = -(PolyphaseTaps - 1);  // silence before the first frame
  left_.assign(size_t(PolyphaseTaps - 1), 0.0f);
  right_.assign(size_t(PolyphaseTaps - 1), 0.0f);
  if (KeepInterleaved) both_.assign(size_t(Channels) * (PolyphaseTaps - 1), 0.0f);
  received_ = 0;
  made_ = 0;
}

void Polyphase::Process(const int16_t* frames, size_t count, std::vector<int16_t>& out) {
  const size_t at = left_.size();
  left_.resize(at + count);
  right_.resize(at + count);
  float* const left = left_.data() + at;
  float* const right = right_.data() + at;
  for (size_t i = 0; i < count; ++i) {
    left[i] = frames[Channels * i];
    right[i] = frames[Channels * i + 1];
  }
  if (KeepInterleaved) {
    both_.resize(Channels * (at + count));
    float* const both = both_.data() + Channels * at;
    for (size_t i = 0; i < Channels * count; ++i) both[i] = frames[i];
  }
  received_ += count;
  Produce(std::numeric_limits<uint64_t>::max(), out);
}

void Polyphase::Drain(std::vector<int16_t>& out) {
  const auto up = uint64_t(ratio_.up), down = uint64_t(ratio_.down);
  const uint64_t total = (received_ * up + down / 2) / down;
  if (total > made_) {
    const auto newest = int64_t(((total - 1) * down + Delay()) / up);
    if (newest >= Held()) {
      left_.resize(size_t(newest + 1 - first_), 0.0f);
      right_.resize(size_t(newest + 1 - first_), 0.0f);
      if (KeepInterleaved) both_.resize(size_t(Channels * (newest + 1 - first_)), 0.0f);
    }
    Produce(total, out);
  }
  Restart();
}

// Output frame n stands at n * down + Delay() on the filter's grid, `up` grid
// points to an input frame: it needs the input up to that frame.
void Polyphase::Produce(uint64_t limit, std::vector<int16_t>& out) {
  const auto up = uint64_t(ratio_.up), down = uint64_t(ratio_.down);
  const auto held = uint64_t(Held());
  const uint64_t ready = held * up > Delay() ? (held * up - Delay() + down - 1) / down : 0;
  const uint64_t end = std::min(limit, ready);
  if (end <= made_) return;
  const uint64_t t = made_ * down + Delay();
  const size_t from = size_t(int64_t(t / up) - (PolyphaseTaps - 1) - first_);
  const PolyphaseRun run{coefficients_.get(),
                         coefficients_.get() + up * PolyphaseTaps,
                         left_.data() + from,
                         right_.data() + from,
                         KeepInterleaved ? both_.data() + Channels * from : nullptr,
                         uint32_t(up),
                         uint32_t(down),
                         uint32_t(t % up)};
  const size_t at = out.size();
  out.resize(at + Channels * (end - made_));
  PolyphaseSums(run, end - made_, out.data() + at);
  made_ = end;
  const int64_t keep = int64_t((made_ * down + Delay()) / up) - (PolyphaseTaps - 1);
  if (keep - first_ >= DropFrames) {
    left_.erase(left_.begin(), left_.begin() + (keep - first_));
    right_.erase(right_.begin(), right_.begin() + (keep - first_));
    if (KeepInterleaved) both_.erase(both_.begin(), both_.begin() + Channels * (keep - first_));
    first_ = keep;
  }
}

}  // namespace audio

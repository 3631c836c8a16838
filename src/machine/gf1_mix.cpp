#include "machine/gf1_mix.h"

#include <algorithm>

#include "machine/cpu_features.h"
#if DUBLA_X86_SIMD
#include "machine/gf1_mix_avx2.h"
#include "machine/gf1_mix_avx512.h"
#endif

namespace machine {

namespace {

// 16-bit voices address 16-bit samples: bits 16..0 of the address count
// words within the 256 KB bank that bits 19..18 choose.
uint32_t WordByteAddress(uint32_t address) { return (address & 0xC0000) | ((address & 0x1FFFF) << 1); }

template <bool Wide>
int32_t SampleAt(const int8_t* memory, uint32_t mask, uint32_t address) {
  if constexpr (Wide) {
    const uint32_t at = WordByteAddress(address);
    return int32_t(int16_t(uint16_t(uint8_t(memory[at & mask]) | uint8_t(memory[(at + 1) & mask]) << 8)));
  } else {
    return memory[address & mask];
  }
}

template <bool Wide>
int32_t Interpolated(const int8_t* memory, uint32_t mask, uint32_t position) {
  const uint32_t a = position >> MixFractionBits;
  const int32_t f = int32_t(position & MixFractionMask);
  const int32_t s0 = SampleAt<Wide>(memory, mask, a);
  const int32_t s1 = SampleAt<Wide>(memory, mask, a + 1);
  return s0 * (1 << MixFractionBits) + (s1 - s0) * f;
}

// Linear interpolation between the sample at the position and the next one,
// by the 9-bit fraction, into both sides. 8-bit samples come unscaled; their
// gains carry the factor 256 that makes them 16-bit. The sums are kept as
// doubles, which is exact: a sample is below 2^24 and a gain below 2^32 with
// a product below 2^48, so 32 voices stay below 2^53. The sides and the
// sample memory do not overlap, which lets the compiler vectorise the loop.
template <bool Wide>
void MixFrames(const MixRun& r) {
  const int8_t* __restrict memory = r.memory;
  double* __restrict left = r.left;
  double* __restrict right = r.right;
  const uint32_t mask = r.mask, position = r.position, step = r.step;
  const double leftGain = r.leftGain, rightGain = r.rightGain;
  for (int k = 0; k < r.frames; ++k) {
    const double sample = Interpolated<Wide>(memory, mask, position + uint32_t(k) * step);
    left[k] += sample * leftGain;
    right[k] += sample * rightGain;
  }
}

template <bool Wide>
void MixRampedFrames(const MixRun& r, const double* __restrict leftGains, const double* __restrict rightGains) {
  const int8_t* __restrict memory = r.memory;
  double* __restrict left = r.left;
  double* __restrict right = r.right;
  const uint32_t mask = r.mask, position = r.position, step = r.step;
  for (int k = 0; k < r.frames; ++k) {
    const double sample = Interpolated<Wide>(memory, mask, position + uint32_t(k) * step);
    left[k] += sample * leftGains[k];
    right[k] += sample * rightGains[k];
  }
}

// A sum back to 16 bits: floor(sum / 2^33), clipped. The sums stay below
// 2^53, so the truncation fits 32 bits; less one where it rounded upward, it
// is the floor. The clip on integers leaves the loop free of branches.
int16_t ClippedSample(double sum) {
  const double scaled = sum * MixScale;
  const auto truncated = int32_t(scaled);
  const int32_t floor = truncated - int32_t(double(truncated) > scaled);
  return int16_t(std::min(std::max(floor, -32768), 32767));
}

#if DUBLA_X86_SIMD
const bool HaveEights = HaveAvx2Fma();
const bool HaveSixteens = HaveAvx512();
#endif

}  // namespace

void MixVoiceRunPortable(const MixRun& run) {
  if (run.wide)
    MixFrames<true>(run);
  else
    MixFrames<false>(run);
}

void MixVoiceRunRamped(const MixRun& run, const double* leftGains, const double* rightGains) {
  if (run.wide)
    MixRampedFrames<true>(run, leftGains, rightGains);
  else
    MixRampedFrames<false>(run, leftGains, rightGains);
}

void ClipMixPortable(double* left, double* right, int16_t* out, int frames) {
  for (int k = 0; k < frames; ++k) {
    out[2 * k] = ClippedSample(left[k]);
    out[2 * k + 1] = ClippedSample(right[k]);
    left[k] = right[k] = 0;
  }
}

void MixVoiceRun(const MixRun& run) {
#if DUBLA_X86_SIMD
  if (!run.wide && HaveSixteens) return MixEightBitRunAvx512(run);
  if (!run.wide && HaveEights) return MixEightBitRunAvx2(run);
#endif
  MixVoiceRunPortable(run);
}

std::vector<MixForm> EightBitMixForms() {
  std::vector<MixForm> forms;
#if DUBLA_X86_SIMD
  if (HaveSixteens) forms.push_back({"avx512", MixEightBitRunAvx512});
  if (HaveEights) forms.push_back({"avx2", MixEightBitRunAvx2});
#endif
  forms.push_back({"portable", MixVoiceRunPortable});
  return forms;
}

void ClipMix(double* left, double* right, int16_t* out, int frames) {
  int done = 0;
#if DUBLA_X86_SIMD
  if (HaveEights) done = ClipMixFoursAvx2(left, right, out, frames);
#endif
  ClipMixPortable(left + done, right + done, out + 2 * done, frames - done);
}

namespace {

// Plain arithmetic, exact up to the one rounding to float: compiled for every
// processor and with AVX2, the same floats. (No restrict pointers: with them,
// GCC 12's link-time optimisation of the plain form dropped samples to zero.)
inline __attribute__((always_inline)) void WideFrames(double* left, double* right, float* out, int frames) {
  for (int k = 0; k < frames; ++k) {
    out[2 * k] = float(left[k] * MixScale);
    out[2 * k + 1] = float(right[k] * MixScale);
    left[k] = right[k] = 0;
  }
}

#if DUBLA_X86_SIMD
__attribute__((target("avx2"))) void WideEights(double* left, double* right, float* out, int frames) {
  WideFrames(left, right, out, frames);
}
#endif

}  // namespace

void WideMixPortable(double* left, double* right, float* out, int frames) { WideFrames(left, right, out, frames); }

void WideMix(double* left, double* right, float* out, int frames) {
#if DUBLA_X86_SIMD
  if (HaveEights) return WideEights(left, right, out, frames);
#endif
  WideMixPortable(left, right, out, frames);
}

}  // namespace machine

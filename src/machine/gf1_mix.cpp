#include "machine/gf1_mix.h"

#include <immintrin.h>

#include <cstring>

#include "machine/cpu_features.h"

namespace machine {

namespace {

constexpr int FractionBits = 9;
constexpr uint32_t FractionMask = (1u << FractionBits) - 1;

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
  const uint32_t a = position >> FractionBits;
  const int32_t f = int32_t(position & FractionMask);
  const int32_t s0 = SampleAt<Wide>(memory, mask, a);
  const int32_t s1 = SampleAt<Wide>(memory, mask, a + 1);
  return s0 * (1 << FractionBits) + (s1 - s0) * f;
}

// Linear interpolation between the sample at the position and the next one,
// by the 9-bit fraction, into both sides, two frames at a time. 8-bit samples
// come unscaled; their gains carry the factor 256 that makes them 16-bit. The
// sums are kept as doubles, which is exact: a sample is below 2^24 and a gain
// below 2^32 with a product below 2^48, so 32 voices stay below 2^53. An odd
// last frame is paired with a zero sample, adding nothing to the padding frame
// behind the mix.
template <bool Wide>
void MixPairs(const MixRun& r) {
  const __m128d gainLeft = _mm_set1_pd(r.leftGain), gainRight = _mm_set1_pd(r.rightGain);
  uint32_t position = r.position;
  for (int k = 0; k < r.frames; k += 2) {
    const int32_t first = Interpolated<Wide>(r.memory, r.mask, position);
    const int32_t second = k + 1 < r.frames ? Interpolated<Wide>(r.memory, r.mask, position + r.step) : 0;
    position += 2 * r.step;
    const __m128d samples = _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second)));
    _mm_storeu_pd(r.left + k, _mm_add_pd(_mm_loadu_pd(r.left + k), _mm_mul_pd(samples, gainLeft)));
    _mm_storeu_pd(r.right + k, _mm_add_pd(_mm_loadu_pd(r.right + k), _mm_mul_pd(samples, gainRight)));
  }
}

// Where eight frames' samples lie within 16 bytes (a forward step of at most
// two bytes, no wrap of the position), one load and a byte shuffle fetch them;
// elsewhere a gather. Either way each lane gets its sample in byte 0 and the
// next one in byte 1.
constexpr uint32_t WindowStepMax = 2 << FractionBits;

__attribute__((target("avx2,fma"))) __m256i NeighbourBytes(const MixRun& r, uint32_t first, __m256i position,
                                                            __m256i mask) {
  const uint64_t last = uint64_t(first) + 7 * uint64_t(r.step);
  if (r.step <= WindowStepMax && last <= 0xFFFFFFFFu) {
    const uint32_t at = first >> FractionBits;
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.memory + (at & r.mask)));
    const __m256i offset = _mm256_sub_epi32(_mm256_srli_epi32(position, FractionBits), _mm256_set1_epi32(int32_t(at)));
    // Bytes offset and offset + 1 (at most 15), then two zeros.
    const __m256i select = _mm256_add_epi32(_mm256_add_epi32(offset, _mm256_slli_epi32(offset, 8)),
                                            _mm256_set1_epi32(int32_t(0x80800100)));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(window), select);
  }
  const __m256i at = _mm256_and_si256(_mm256_srli_epi32(position, FractionBits), mask);
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.memory), at, 1);
}

// 8-bit voices eight frames at a time. The frames of the last group past the
// run add zero.
__attribute__((target("avx2,fma"))) void MixEights(const MixRun& r) {
  const __m256i step = _mm256_set1_epi32(int32_t(r.step));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i position = _mm256_add_epi32(_mm256_set1_epi32(int32_t(r.position)), _mm256_mullo_epi32(lane, step));
  uint32_t first = r.position;
  const __m256i advance = _mm256_slli_epi32(step, 3);
  const __m256i mask = _mm256_set1_epi32(int32_t(r.mask));
  const __m256i fractionMask = _mm256_set1_epi32(int32_t(FractionMask));
  const __m256d gainLeft = _mm256_set1_pd(r.leftGain), gainRight = _mm256_set1_pd(r.rightGain);
  for (int k = 0; k < r.frames; k += 8) {
    const __m256i fraction = _mm256_and_si256(position, fractionMask);
    const __m256i bytes = NeighbourBytes(r, first, position, mask);
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 24);
    const __m256i inRun = _mm256_cmpgt_epi32(_mm256_set1_epi32(r.frames - k), lane);
    const __m256i value = _mm256_and_si256(
        inRun,
        _mm256_add_epi32(_mm256_slli_epi32(s0, FractionBits), _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), fraction)));
    const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(value));
    const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(value, 1));
    // Exact sums: fused or not, the same.
    _mm256_storeu_pd(r.left + k, _mm256_fmadd_pd(low, gainLeft, _mm256_loadu_pd(r.left + k)));
    _mm256_storeu_pd(r.left + k + 4, _mm256_fmadd_pd(high, gainLeft, _mm256_loadu_pd(r.left + k + 4)));
    _mm256_storeu_pd(r.right + k, _mm256_fmadd_pd(low, gainRight, _mm256_loadu_pd(r.right + k)));
    _mm256_storeu_pd(r.right + k + 4, _mm256_fmadd_pd(high, gainRight, _mm256_loadu_pd(r.right + k + 4)));
    position = _mm256_add_epi32(position, advance);
    first += 8 * r.step;
  }
}

const bool HaveEights = HaveAvx2Fma();

constexpr double MixScale = 0x1p-33;

// Two sums back to 16 bits: floor(x / 2^33), exact for doubles, from the
// truncation less one where that rounded upward.
__m128i Floor2(__m128d sums) {
  const __m128d scaled = _mm_mul_pd(sums, _mm_set1_pd(MixScale));
  const __m128i truncated = _mm_cvttpd_epi32(scaled);
  const __m128i above = _mm_castpd_si128(_mm_cmplt_pd(scaled, _mm_cvtepi32_pd(truncated)));
  return _mm_add_epi32(truncated, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
}

// Four frames at a time, with the processor's own floor.
__attribute__((target("avx2,fma"))) int ClipFours(const double* left, const double* right, int16_t* out, int frames) {
  const __m256d scale = _mm256_set1_pd(MixScale);
  int k = 0;
  for (; k + 4 <= frames; k += 4) {
    const __m128i l = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_mul_pd(_mm256_loadu_pd(left + k), scale)));
    const __m128i r = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_mul_pd(_mm256_loadu_pd(right + k), scale)));
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), packed);
  }
  return k;
}

}  // namespace

void MixVoiceRunPortable(const MixRun& run) {
  if (run.wide)
    MixPairs<true>(run);
  else
    MixPairs<false>(run);
}

void ClipMixPortable(const double* left, const double* right, int16_t* out, int frames) {
  for (int k = 0; k < frames; k += 2) {
    const __m128i packed =
        _mm_packs_epi32(_mm_unpacklo_epi32(Floor2(_mm_loadu_pd(left + k)), Floor2(_mm_loadu_pd(right + k))),
                        _mm_setzero_si128());
    if (k + 1 < frames) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * k), packed);
    } else {
      const int32_t last = _mm_cvtsi128_si32(packed);
      std::memcpy(out + 2 * k, &last, sizeof last);
    }
  }
}

void ClipMix(const double* left, const double* right, int16_t* out, int frames) {
  const int done = HaveEights ? ClipFours(left, right, out, frames) : 0;
  if (done < frames) ClipMixPortable(left + done, right + done, out + 2 * done, frames - done);
}

void MixVoiceRun(const MixRun& run) {
  if (run.wide || !HaveEights) return MixVoiceRunPortable(run);
  MixEights(run);
}

namespace {

// Plain arithmetic, exact up to the one rounding to float: compiled for every
// processor and with AVX2, the same floats.
inline __attribute__((always_inline)) void WideFrames(const double* left, const double* right, float* out,
                                                      int frames) {
  for (int k = 0; k < frames; ++k) {
    out[2 * k] = float(left[k] * MixScale);
    out[2 * k + 1] = float(right[k] * MixScale);
  }
}

__attribute__((target("avx2"))) void WideEights(const double* left, const double* right, float* out, int frames) {
  WideFrames(left, right, out, frames);
}

}  // namespace

void WideMixPortable(const double* left, const double* right, float* out, int frames) {
  WideFrames(left, right, out, frames);
}

void WideMix(const double* left, const double* right, float* out, int frames) {
  if (HaveEights) return WideEights(left, right, out, frames);
  WideMixPortable(left, right, out, frames);
}

}  // namespace machine

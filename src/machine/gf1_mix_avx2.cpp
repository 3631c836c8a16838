#include "machine/gf1_mix_avx2.h"

#include <immintrin.h>

namespace machine {

namespace {

// Where eight frames' samples lie within 16 bytes (a forward step of at most
// two bytes, no wrap of the position), one load and a byte shuffle fetch them;
// elsewhere a gather and a shuffle. Either way each lane gets its sample in
// byte 1 and the next one in byte 3, over zeros: two 16-bit words, each a
// sample times 256.
constexpr uint32_t WindowStepMax = 2 << MixFractionBits;

__attribute__((target("avx2,fma"))) __m256i NeighbourBytes(const MixRun& r, uint32_t first, __m256i position,
                                                           __m256i mask) {
  const uint64_t last = uint64_t(first) + 7 * uint64_t(r.step);
  if (r.step <= WindowStepMax && last <= 0xFFFFFFFFu) {
    const uint32_t at = first >> MixFractionBits;
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.memory + (at & r.mask)));
    const __m256i offset =
        _mm256_sub_epi32(_mm256_srli_epi32(position, MixFractionBits), _mm256_set1_epi32(int32_t(at)));
    // A zero, byte offset, a zero, byte offset + 1 (at most 15).
    const __m256i select =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(offset, 8), _mm256_slli_epi32(offset, 24)),
                         _mm256_set1_epi32(int32_t(0x01800080)));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(window), select);
  }
  const __m256i at = _mm256_and_si256(_mm256_srli_epi32(position, MixFractionBits), mask);
  const __m256i gathered = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.memory), at, 1);
  const __m256i spread = _mm256_setr_epi8(-128, 0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128, 12, -128, 13,
                                          -128, 0, -128, 1, -128, 4, -128, 5, -128, 8, -128, 9, -128, 12, -128, 13);
  return _mm256_shuffle_epi8(gathered, spread);
}

}  // namespace

__attribute__((target("avx2,fma"))) void MixEightBitRunAvx2(const MixRun& r) {
  const __m256i step = _mm256_set1_epi32(int32_t(r.step));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i position = _mm256_add_epi32(_mm256_set1_epi32(int32_t(r.position)), _mm256_mullo_epi32(lane, step));
  uint32_t first = r.position;
  const __m256i advance = _mm256_slli_epi32(step, 3);
  const __m256i mask = _mm256_set1_epi32(int32_t(r.mask));
  const __m256i fractionMask = _mm256_set1_epi32(int32_t(MixFractionMask));
  const __m256i whole = _mm256_set1_epi32(1 << MixFractionBits);
  const __m256d gainLeft = _mm256_set1_pd(r.leftGain), gainRight = _mm256_set1_pd(r.rightGain);
  for (int k = 0; k < r.frames; k += 8) {
    // s0 * (512 - f) + s1 * f, which is s0 * 512 + (s1 - s0) * f, in one
    // multiply-add of 16-bit pairs.
    const __m256i fraction = _mm256_and_si256(position, fractionMask);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, fraction), _mm256_slli_epi32(fraction, 16));
    const __m256i samples = _mm256_srai_epi16(NeighbourBytes(r, first, position, mask), 8);
    const __m256i inRun = _mm256_cmpgt_epi32(_mm256_set1_epi32(r.frames - k), lane);
    const __m256i value = _mm256_and_si256(inRun, _mm256_madd_epi16(samples, weights));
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

// The processor's own floor; the sums never reach 2^31 steps of the output,
// so the truncation to 32 bits is exact.
__attribute__((target("avx2,fma"))) int ClipMixFoursAvx2(double* left, double* right, int16_t* out, int frames) {
  const __m256d scale = _mm256_set1_pd(MixScale);
  const __m256d zero = _mm256_setzero_pd();
  int k = 0;
  for (; k + 4 <= frames; k += 4) {
    const __m128i l = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_mul_pd(_mm256_loadu_pd(left + k), scale)));
    const __m128i r = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_mul_pd(_mm256_loadu_pd(right + k), scale)));
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), packed);
    _mm256_storeu_pd(left + k, zero);
    _mm256_storeu_pd(right + k, zero);
  }
  return k;
}

}  // namespace machine

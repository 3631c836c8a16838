#include "machine/gf1_mix_avx512.h"

// GCC 12's AVX-512 header starts each unmasked operation from a placeholder
// it initialises with itself, which its own -Wuninitialized takes for a read
// of an unset value (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace machine {

namespace {

#define DUBLA_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

// Where sixteen frames' samples lie within the 64 bytes that can be read at
// any address (a forward step of at most four bytes, no wrap of the
// position), one load and a byte permute fetch them; elsewhere a gather and a
// shuffle. Either way each lane gets its sample in bytes 0 and 1 and the next
// one in bytes 2 and 3: two 16-bit words, each the sample in its high byte.
constexpr uint32_t WindowStepMax = 4 << MixFractionBits;
static_assert(15 * WindowStepMax + MixFractionMask < (MixMemoryPadding << MixFractionBits),
              "the last frame's neighbour within the window");

// The run's fields in locals: the sums it writes may alias nothing it reads.
struct Kernel {
  const int8_t* memory;
  uint32_t mask, step;
  double* left;
  double* right;
  __m512i laneMask, fractionMask, whole, spread, fourTimes;
  __m512d gainLeft, gainRight;
};

DUBLA_AVX512 inline __m512i NeighbourBytes(const Kernel& r, uint32_t first, __m512i position) {
  const uint64_t last = uint64_t(first) + 15 * uint64_t(r.step);
  if (r.step <= WindowStepMax && last <= 0xFFFFFFFFu) {
    const uint32_t at = first >> MixFractionBits;
    const __m512i window = _mm512_loadu_si512(r.memory + (at & r.mask));
    const __m512i offset =
        _mm512_sub_epi32(_mm512_srli_epi32(position, MixFractionBits), _mm512_set1_epi32(int32_t(at)));
    // Byte offset twice, byte offset + 1 twice (at most 63).
    const __m512i select = _mm512_add_epi32(_mm512_shuffle_epi8(offset, r.fourTimes), _mm512_set1_epi32(0x01010000));
    return _mm512_permutexvar_epi8(select, window);
  }
  const __m512i at = _mm512_and_si512(_mm512_srli_epi32(position, MixFractionBits), r.laneMask);
  return _mm512_shuffle_epi8(_mm512_i32gather_epi32(at, r.memory, 1), r.spread);
}

// Sixteen frames from frame k, those of `inRun` added to the sums.
DUBLA_AVX512 inline __attribute__((always_inline)) void MixSixteen(const Kernel& r, int k, uint32_t first,
                                                                   __m512i position, __mmask16 inRun) {
  // s0 * (512 - f) + s1 * f, which is s0 * 512 + (s1 - s0) * f, in one
  // multiply-add of 16-bit pairs.
  const __m512i fraction = _mm512_and_si512(position, r.fractionMask);
  const __m512i weights = _mm512_or_si512(_mm512_sub_epi32(r.whole, fraction), _mm512_slli_epi32(fraction, 16));
  const __m512i samples = _mm512_srai_epi16(NeighbourBytes(r, first, position), 8);
  const __m512i value = _mm512_madd_epi16(samples, weights);
  const __m512d low = _mm512_cvtepi32_pd(_mm512_castsi512_si256(value));
  const __m512d high = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(value, 1));
  // Exact sums: fused or not, the same.
  const __mmask8 lowIn = __mmask8(inRun), highIn = __mmask8(inRun >> 8);
  double* const left = r.left + k;
  double* const right = r.right + k;
  _mm512_mask_storeu_pd(left, lowIn, _mm512_fmadd_pd(low, r.gainLeft, _mm512_maskz_loadu_pd(lowIn, left)));
  _mm512_mask_storeu_pd(left + 8, highIn, _mm512_fmadd_pd(high, r.gainLeft, _mm512_maskz_loadu_pd(highIn, left + 8)));
  _mm512_mask_storeu_pd(right, lowIn, _mm512_fmadd_pd(low, r.gainRight, _mm512_maskz_loadu_pd(lowIn, right)));
  _mm512_mask_storeu_pd(right + 8, highIn,
                        _mm512_fmadd_pd(high, r.gainRight, _mm512_maskz_loadu_pd(highIn, right + 8)));
}

}  // namespace

// Whole groups with every lane in the run, then the rest under a mask.
DUBLA_AVX512 void MixEightBitRunAvx512(const MixRun& run) {
  const Kernel r{run.memory,
                 run.mask,
                 run.step,
                 run.left,
                 run.right,
                 _mm512_set1_epi32(int32_t(run.mask)),
                 _mm512_set1_epi32(int32_t(MixFractionMask)),
                 _mm512_set1_epi32(1 << MixFractionBits),
                 _mm512_set4_epi32(0x0D0D0C0C, 0x09090808, 0x05050404, 0x01010000),
                 _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000),
                 _mm512_set1_pd(run.leftGain),
                 _mm512_set1_pd(run.rightGain)};
  const __m512i step = _mm512_set1_epi32(int32_t(r.step));
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i advance = _mm512_slli_epi32(step, 4);
  __m512i position = _mm512_add_epi32(_mm512_set1_epi32(int32_t(run.position)), _mm512_mullo_epi32(lane, step));
  uint32_t first = run.position;
  const int frames = run.frames;
  int k = 0;
  for (; k + 16 <= frames; k += 16) {
    MixSixteen(r, k, first, position, 0xFFFF);
    position = _mm512_add_epi32(position, advance);
    first += 16 * r.step;
  }
  if (k < frames) MixSixteen(r, k, first, position, __mmask16((1u << (frames - k)) - 1));
}

}  // namespace machine

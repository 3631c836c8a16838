#include "audio/polyphase_avx2.h"

#include <immintrin.h>

#include <algorithm>

namespace audio {

namespace {

constexpr int Block = 4;  // output frames a pass: eight running sums of eight lanes

// Four frames' sums, lane i of each over taps i, i + 8, ...: each phase's
// coefficients loaded once for both channels.
__attribute__((target("avx2,fma"))) inline void Accumulate(const float* const c[Block], const float* const left[Block],
                                                           const float* const right[Block], __m256 sums[2 * Block]) {
  for (int f = 0; f < 2 * Block; ++f) sums[f] = _mm256_setzero_ps();
#pragma GCC unroll 12
  for (int k = 0; k < PolyphaseTaps; k += 8)
    for (int f = 0; f < Block; ++f) {
      const __m256 taps = _mm256_load_ps(c[f] + k);
      sums[2 * f] = _mm256_fmadd_ps(taps, _mm256_loadu_ps(left[f] + k), sums[2 * f]);
      sums[2 * f + 1] = _mm256_fmadd_ps(taps, _mm256_loadu_ps(right[f] + k), sums[2 * f + 1]);
    }
}

// Folds each sum's lanes in halves (i + 4 into i, i + 2, then 1 into 0) and
// gives the four frames' left sums in the low half, their right ones in the
// high half.
__attribute__((target("avx2,fma"))) inline __m256 Folded(const __m256 s[2 * Block]) {
  __m256 fours[Block];
  for (int f = 0; f < Block; ++f)
    fours[f] = _mm256_add_ps(_mm256_permute2f128_ps(s[2 * f], s[2 * f + 1], 0x20),
                             _mm256_permute2f128_ps(s[2 * f], s[2 * f + 1], 0x31));
  __m256 twos[Block / 2];
  for (int f = 0; f < Block / 2; ++f)
    twos[f] = _mm256_add_ps(_mm256_shuffle_ps(fours[2 * f], fours[2 * f + 1], _MM_SHUFFLE(1, 0, 1, 0)),
                            _mm256_shuffle_ps(fours[2 * f], fours[2 * f + 1], _MM_SHUFFLE(3, 2, 3, 2)));
  return _mm256_add_ps(_mm256_shuffle_ps(twos[0], twos[1], _MM_SHUFFLE(2, 0, 2, 0)),
                       _mm256_shuffle_ps(twos[0], twos[1], _MM_SHUFFLE(3, 1, 3, 1)));
}

// Saturated and rounded to nearest, ties to even (the processor's rounding),
// interleaved as four stereo frames.
__attribute__((target("avx2,fma"))) inline __m128i Samples(__m256 sums) {
  const __m256 bounded = _mm256_min_ps(_mm256_max_ps(sums, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
  const __m256i whole = _mm256_cvtps_epi32(bounded);
  const __m128i sides = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
  return _mm_unpacklo_epi16(sides, _mm_srli_si128(sides, 8));
}

}  // namespace

// A last part block computes its missing frames as copies of its last one
// and keeps only the frames asked for.
__attribute__((target("avx2,fma"))) void PolyphaseSumsAvx2(const PolyphaseRun& run, size_t frames, int16_t* out) {
  PolyphaseStep step{run.phase, 0};
  for (size_t made = 0; made < frames; made += Block, out += 2 * Block) {
    const size_t count = std::min(frames - made, size_t(Block));
    const float* c[Block];
    const float* left[Block];
    const float* right[Block];
    for (size_t f = 0; f < Block; ++f) {
      c[f] = run.coefficients + size_t(step.phase) * PolyphaseTaps;
      left[f] = run.left + step.at;
      right[f] = run.right + step.at;
      if (f + 1 < count) step.Next(run);
    }
    step.Next(run);
    __m256 sums[2 * Block];
    Accumulate(c, left, right, sums);
    const __m128i samples = Samples(Folded(sums));
    if (count == Block) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
    } else {
      alignas(16) int16_t part[2 * Block];
      _mm_store_si128(reinterpret_cast<__m128i*>(part), samples);
      std::copy_n(part, 2 * count, out);
    }
  }
}

}  // namespace audio

#include "audio/polyphase_avx512.h"

// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined"
// register, which -Wmaybe-uninitialized reports wherever they are inlined at
// -O1 (the sanitizer build); GCC 13's headers silence it themselves.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace audio {

namespace {

#define DUBLA_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl")))

constexpr int Block = 8;  // output frames a pass: eight running sums of sixteen lanes

// Eight frames' sums over the interleaved window: lane 2i + channel over
// taps i, i + 8, ..., the eight-lane form's lanes side by side, so one load
// of doubled coefficients and one of the window serve both channels.
DUBLA_AVX512 inline void Accumulate(const float* const pairs[Block], const float* const both[Block],
                                    __m512 sums[Block]) {
  for (int f = 0; f < Block; ++f) sums[f] = _mm512_setzero_ps();
#pragma GCC unroll 12
  for (int k = 0; k < 2 * PolyphaseTaps; k += 16)
#pragma GCC unroll 8
    for (int f = 0; f < Block; ++f)
      sums[f] = _mm512_fmadd_ps(_mm512_load_ps(pairs[f] + k), _mm512_loadu_ps(both[f] + k), sums[f]);
}

// Folds each channel's lanes in halves (i + 4 into i, i + 2, then 1 into 0),
// two frames a step and then four, and orders the sums as eight stereo frames.
DUBLA_AVX512 inline __m512 Folded(const __m512 s[Block]) {
  __m512 fours[Block / 2];  // frames 2g and 2g + 1, four lanes a channel
  for (int g = 0; g < Block / 2; ++g)
    fours[g] = _mm512_add_ps(_mm512_shuffle_f32x4(s[2 * g], s[2 * g + 1], _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_f32x4(s[2 * g], s[2 * g + 1], _MM_SHUFFLE(3, 2, 3, 2)));
  __m512 twos[Block / 4];  // frames 4h to 4h + 3, a 128-bit group each
  for (int h = 0; h < Block / 4; ++h)
    twos[h] = _mm512_add_ps(_mm512_shuffle_f32x4(fours[2 * h], fours[2 * h + 1], _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm512_shuffle_f32x4(fours[2 * h], fours[2 * h + 1], _MM_SHUFFLE(3, 1, 3, 1)));
  // Group q: frame q, then frame q + 4.
  const __m512 ones = _mm512_add_ps(_mm512_shuffle_ps(twos[0], twos[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm512_shuffle_ps(twos[0], twos[1], _MM_SHUFFLE(3, 2, 3, 2)));
  const __m512i frameOrder = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  return _mm512_permutexvar_ps(frameOrder, ones);
}

// Saturated and rounded to nearest, ties to even (the processor's rounding).
DUBLA_AVX512 inline __m256i Samples(__m512 sums) {
  const __m512 bounded = _mm512_min_ps(_mm512_max_ps(sums, _mm512_set1_ps(-32768.0f)), _mm512_set1_ps(32767.0f));
  return _mm512_cvtepi32_epi16(_mm512_cvtps_epi32(bounded));
}

}  // namespace

// A last part block computes its missing frames as copies of its last one
// and stores only the frames asked for.
DUBLA_AVX512 void PolyphaseSumsAvx512(const PolyphaseRun& run, size_t frames, int16_t* out) {
  PolyphaseStep step{run.phase, 0};
  for (size_t made = 0; made < frames; made += Block, out += 2 * Block) {
    const size_t count = frames - made < Block ? frames - made : Block;
    const float* pairs[Block];
    const float* both[Block];
    for (size_t f = 0; f < Block; ++f) {
      pairs[f] = run.pairs + size_t(step.phase) * 2 * PolyphaseTaps;
      both[f] = run.both + 2 * step.at;
      if (f + 1 < count) step.Next(run);
    }
    step.Next(run);
    __m512 sums[Block];
    Accumulate(pairs, both, sums);
    const auto kept = __mmask16((1u << (2 * count)) - 1);
    _mm256_mask_storeu_epi16(out, kept, Samples(Folded(sums)));
  }
}

}  // namespace audio

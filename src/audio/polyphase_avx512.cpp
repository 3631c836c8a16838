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

constexpr int Block = 8;                       // frames folded together: eight running sums of sixteen lanes
constexpr int Loads = 2 * PolyphaseTaps / 16;  // of a phase's doubled coefficients, and of a window
// Frames a period (up frames) apart take the same phase, their windows down
// input frames apart: a phase's coefficients, loaded once, serve this many.
constexpr int Periods = 2;

// The sums of N frames of one phase over the interleaved window: lane
// 2i + channel over taps i, i + 8, ..., the eight-lane form's lanes side by
// side, so one load of doubled coefficients serves both channels. The sums
// go `up` apart, each frame at its place.
template <int N>
DUBLA_AVX512 inline void SamePhase(const __m512 taps[Loads], const float* window, size_t apart, size_t up,
                                   __m512* sums) {
  __m512 s[N];
  for (int m = 0; m < N; ++m) s[m] = _mm512_setzero_ps();
#pragma GCC unroll 12
  for (int k = 0; k < Loads; ++k)
#pragma GCC unroll 8
    for (int m = 0; m < N; ++m) s[m] = _mm512_fmadd_ps(taps[k], _mm512_loadu_ps(window + m * apart + 16 * k), s[m]);
  for (int m = 0; m < N; ++m) sums[size_t(m) * up] = s[m];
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

// The run in spans of Periods periods: each phase's frames of a span, then
// the span's sums folded and stored. A last part span takes its frames one
// at a time; zeros fill its last group, of which only the frames asked for
// are stored.
DUBLA_AVX512 void PolyphaseSumsAvx512(const PolyphaseRun& run, size_t frames, int16_t* out) {
  const size_t up = run.up, span = Periods * up, apart = 2 * size_t(run.down);
  alignas(64) __m512 sums[Periods * Polyphase::MaxUp + Block];
  PolyphaseStep step{run.phase, 0};
  for (size_t made = 0; made < frames; made += span, step.at += Periods * size_t(run.down)) {
    const size_t count = frames - made < span ? frames - made : span;
    PolyphaseStep frame = step;
    for (size_t i = 0; i < up && i < count; ++i, frame.Next(run)) {
      __m512 taps[Loads];
      const float* const pairs = run.pairs + size_t(frame.phase) * 2 * PolyphaseTaps;
      for (int k = 0; k < Loads; ++k) taps[k] = _mm512_load_ps(pairs + 16 * k);
      const float* const window = run.both + 2 * frame.at;
      if (count == span) {
        SamePhase<Periods>(taps, window, apart, up, sums + i);
      } else {
        for (size_t m = 0; i + m * up < count; ++m)
          SamePhase<1>(taps, window + m * apart, apart, up, sums + i + m * up);
      }
    }
    for (size_t f = count; f % Block; ++f) sums[f] = _mm512_setzero_ps();
    for (size_t g = 0; g < count; g += Block) {
      const size_t kept = count - g < Block ? count - g : Block;
      _mm256_mask_storeu_epi16(out + 2 * (made + g), __mmask16((1u << (2 * kept)) - 1), Samples(Folded(sums + g)));
    }
  }
}

}  // namespace audio

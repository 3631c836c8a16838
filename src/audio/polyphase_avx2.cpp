#include "audio/polyphase_avx2.h"

#include <immintrin.h>

#include <cstring>

#include "audio/polyphase.h"

namespace host {

// Two eight-lane sums, fused, folded to L R and rounded to nearest, saturated
// to 16 bits: the order PolyphaseDotPortable keeps.
__attribute__((target("avx2,fma"))) void PolyphaseDotAvx2(const float* c, const float* x, int16_t* out) {
  __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
  for (int k = 0; k < 2 * PolyphaseTaps; k += 16) {
    a = _mm256_fmadd_ps(_mm256_loadu_ps(c + k), _mm256_loadu_ps(x + k), a);
    b = _mm256_fmadd_ps(_mm256_loadu_ps(c + k + 8), _mm256_loadu_ps(x + k + 8), b);
  }
  const __m256 s = _mm256_add_ps(a, b);
  __m128 q = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  q = _mm_add_ps(q, _mm_movehl_ps(q, q));
  const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(q), _mm_setzero_si128());
  const int32_t pair = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &pair, sizeof pair);
}

}  // namespace host

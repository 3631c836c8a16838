#include "machine/cpu_features.h"

namespace machine {

// cpu_init first: a static initializer may ask before the runtime's own
// start-up has.
bool HaveAvx2Fma() {
#if DUBLA_X86_SIMD
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return have;
#else
  return false;
#endif
}

bool HaveAvx512() {
#if DUBLA_X86_SIMD
  static const bool have = [] {
    __builtin_cpu_init();
    return HaveAvx2Fma() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return have;
#else
  return false;
#endif
}

}  // namespace machine

// What the host processor offers the hot loops, asked once.
#pragma once

namespace machine {

// AVX2 with fused multiply-add: the eight-wide forms of the mixing loop and
// of the resampler. cpu_init first: a static initializer may ask before the
// runtime's own start-up has.
inline bool HaveAvx2Fma() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return have;
}

}  // namespace machine

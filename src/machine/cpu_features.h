// What the host processor offers the hot loops, asked once.
#pragma once

namespace machine {

// AVX2 with fused multiply-add: the eight-wide forms of the mixing loop and
// of the resampler. Always false in a build without x86 SIMD (DUBLA_SIMD off,
// or a processor other than x86-64), which has only the plain C++ forms.
bool HaveAvx2Fma();
// AVX-512 (foundation, byte and word, double and quad word, vector length
// and byte permutes) on top of that: the sixteen-wide forms. False as above.
bool HaveAvx512();

}  // namespace machine

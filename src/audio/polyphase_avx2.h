// The resampler's sum in AVX2, in builds with x86 SIMD; PolyphaseDot takes
// it where machine::HaveAvx2Fma() says the processor has it.
#pragma once

#include <cstdint>

namespace host {

void PolyphaseDotAvx2(const float* coefficients, const float* frames, int16_t* out);

}  // namespace host

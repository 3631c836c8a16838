// The resampler's sums in AVX2, in builds with x86 SIMD; PolyphaseSums takes
// them where machine::HaveAvx2Fma() says the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/polyphase.h"

namespace audio {

void PolyphaseSumsAvx2(const PolyphaseRun& run, size_t frames, int16_t* out);

}  // namespace audio

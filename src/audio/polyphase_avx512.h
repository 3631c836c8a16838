// The resampler's sums in AVX-512, in builds with x86 SIMD; PolyphaseSums
// takes them where machine::HaveAvx512() says the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/polyphase.h"

namespace audio {

void PolyphaseSumsAvx512(const PolyphaseRun& run, size_t frames, int16_t* out);

}  // namespace audio

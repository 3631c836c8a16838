// The mixing loop's AVX-512 form, in builds with x86 SIMD; MixVoiceRun takes
// it where HaveAvx512() says the processor has it.
#pragma once

#include "machine/gf1_mix.h"

namespace machine {

// An 8-bit voice's run, sixteen frames at a time; the last group's frames
// past the run are left as they are.
void MixEightBitRunAvx512(const MixRun& run);

}  // namespace machine

// The mixing loop's AVX2 forms, in builds with x86 SIMD; MixVoiceRun and
// ClipMix take them where HaveAvx2Fma() says the processor has them.
#pragma once

#include <cstdint>

#include "machine/gf1_mix.h"

namespace machine {

// An 8-bit voice's run, eight frames at a time: zeros go to the frames of
// the last group past the run (MixRunSlack).
void MixEightBitRunAvx2(const MixRun& run);

// ClipMix over the whole groups of four frames; returns how many frames it
// made (and took).
int ClipMixFoursAvx2(double* left, double* right, int16_t* out, int frames);

}  // namespace machine

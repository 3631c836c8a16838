// The card's inner loop: one voice's run of frames, read from sample memory
// with linear interpolation and added to the mix.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

// Sample memory as the loop reads it: `mask` is the card's size less one, and
// the bytes past it repeat the first ones, so 64 bytes can be read at any
// address at once.
inline constexpr uint32_t MixMemoryPadding = 63;

// Positions carry 9 fraction bits (20.9 fixed point), and the mix's sums are
// in units of 2^-33 of a 16-bit sample: every form of the loop uses these.
inline constexpr int MixFractionBits = 9;
inline constexpr uint32_t MixFractionMask = (1u << MixFractionBits) - 1;
inline constexpr double MixScale = 0x1p-33;

// The loop works in groups of frames: it may add zeros to this many frames
// past a run's end, which must be there.
inline constexpr int MixRunSlack = 7;

// One voice's run: `frames` frames from `position` (20.9 fixed point), moving
// `step` a frame, times each side's gain, added to left[k] and right[k].
// 16-bit (`wide`) voices address words. The sums are exact, so every way of
// making them gives the same mix.
struct MixRun {
  bool wide;
  const int8_t* memory;
  uint32_t mask;
  uint32_t position;
  uint32_t step;
  double leftGain, rightGain;
  double* left;
  double* right;
  int frames;
};

// The fastest form this build has for this processor.
void MixVoiceRun(const MixRun& run);
// The same run with a gain of its own for each frame (a volume ramp's steps):
// frame k times leftGains[k] and rightGains[k], the run's own gains unused.
// The sums being exact, it adds what runs cut at every change of gain add.
void MixVoiceRunRamped(const MixRun& run, const double* leftGains, const double* rightGains);
// Plain C++ for any processor: the only form of a build without x86 SIMD.
void MixVoiceRunPortable(const MixRun& run);

// Every form of the 8-bit loop this build has for this processor, the one
// MixVoiceRun takes first and the plain C++ one last: for holding them side
// by side.
struct MixForm {
  const char* name;
  void (*run)(const MixRun&);
};
std::vector<MixForm> EightBitMixForms();

// The sums of `frames` frames back to interleaved 16-bit stereo: each is a
// 16-bit sample with a 9-bit fraction times a 24-bit gain, so floor(sum /
// 2^33) makes volume 0xFFF about unity; beyond 16 bits it clips. The chosen
// form and the plain C++ one give the same frames. Both take the sums: they
// leave zeros in their place, ready for the next frames' mix.
void ClipMix(double* left, double* right, int16_t* out, int frames);
void ClipMixPortable(double* left, double* right, int16_t* out, int frames);

// The same sums before the clip, interleaved, in units of the 16-bit output.
// Both forms give the same floats, and take the sums as ClipMix does.
void WideMix(double* left, double* right, float* out, int frames);
void WideMixPortable(double* left, double* right, float* out, int frames);

}  // namespace machine

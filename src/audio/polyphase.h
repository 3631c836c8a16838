// Rate conversion by a small ratio up/down with a polyphase FIR filter.
//
// The card's rates are 617400 / voices, and 617400 is 14 x 44100: to 44.1 kHz
// and its multiples the ratio is voices / 14 in lowest terms, a handful of
// filter phases. One Kaiser-windowed sinc serves every phase; the output is
// aligned with the input (the filter's delay taken out) and holds
// round(input frames x up / down) frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace audio {

inline constexpr int PolyphaseTaps = 96;  // per phase, at the input rate

// A run of output frames over two channels, held apart and, for the
// sixteen-lane form, also side by side. Frame i takes phase
// (phase + i x down) mod up, and its window (PolyphaseTaps input frames,
// oldest first) starts one input frame later each time the phase wraps past
// up; the first frame's window starts at left, right and both. down is at
// most up.
struct PolyphaseRun {
  const float* coefficients;  // up phases of PolyphaseTaps, each 32-byte aligned
  const float* pairs;         // the same, each coefficient twice, each phase 64-byte aligned
  const float* left;
  const float* right;
  const float* both;  // left and right interleaved; the resampler keeps it only for that form
  uint32_t up, down, phase;
};

// From one output frame of a run to the next: its phase, and its window's
// start from the run's.
struct PolyphaseStep {
  uint32_t phase;
  size_t at;
  void Next(const PolyphaseRun& run) {
    phase += run.down;
    const bool wraps = phase >= run.up;
    phase -= wraps ? run.up : 0;
    at += wraps;
  }
};

// Each output frame's sum, per channel: eight running sums, each over every
// eighth tap and fused, folded in halves (4, 2, 1) and rounded to 16 bits.
// The fastest form this build has for this processor, and plain C++ for any
// processor; every form makes the same frames to the last bit.
void PolyphaseSums(const PolyphaseRun& run, size_t frames, int16_t* out);
void PolyphaseSumsPortable(const PolyphaseRun& run, size_t frames, int16_t* out);

struct PolyphaseForm {
  const char* name;
  void (*sums)(const PolyphaseRun& run, size_t frames, int16_t* out);
};
// The forms this build has that this processor runs, the one PolyphaseSums
// takes first and plain C++ last.
std::vector<PolyphaseForm> PolyphaseForms();

// a x b + c rounded once to float, without a fused instruction: the product
// is exact in double; where rounding the double sum on to float could round
// twice, the sum is rounded to odd instead (an error-free sum tells whether it
// was exact), and a rounding to odd with at least two bits more than float's,
// rounded again to nearest, is the sum rounded once (Boldo and Melquiond,
// "Emulation of FMA and correctly rounded sums", 2008).
float FusedMultiplyAddByOddRounding(float a, float b, float c);

class Polyphase {
 public:
  static constexpr int MaxUp = 64;
  // The stopband begins at the input's Nyquist frequency, 100 dB down; the
  // passband reaches 0.87 of it.
  static constexpr double StopbandDb = 100;

  // The ratio that takes `inputRate` to `outputRate` when it is an upward one
  // with at most MaxUp phases; {0, 0} when there is none.
  struct Ratio {
    int up = 0, down = 0;
  };
  static Ratio RatioFor(double inputRate, double outputRate);

  explicit Polyphase(Ratio ratio);

  // Appends the output frames these interleaved input frames complete.
  void Process(const int16_t* frames, size_t count, std::vector<int16_t>& out);
  // Appends the rest of the output, as if silence followed the input, and
  // starts afresh.
  void Drain(std::vector<int16_t>& out);

 private:
  // The coefficients start on a 64-byte boundary, for the sixteen-lane loads.
  static constexpr size_t Alignment = 64;
  struct AlignedDelete {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{Alignment}); }
  };

  void Produce(uint64_t limit, std::vector<int16_t>& out);
  void Restart();
  int64_t Held() const { return first_ + int64_t(left_.size()); }
  uint64_t Delay() const { return uint64_t(PolyphaseTaps) * uint64_t(ratio_.up) / 2 - 1; }

  Ratio ratio_;
  std::unique_ptr<float[], AlignedDelete> coefficients_;  // phase by phase, PolyphaseTaps each; then in pairs
  std::vector<float> left_, right_, both_;                // input frames from frame first_ on (both_ interleaved)
  int64_t first_ = 0;                                     // input frame held at left_[0]
  uint64_t received_ = 0;
  uint64_t made_ = 0;
};

}  // namespace audio

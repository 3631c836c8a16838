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
#include <vector>

namespace host {

inline constexpr int PolyphaseTaps = 96;  // per phase, at the input rate
// One output frame: the sums over PolyphaseTaps interleaved stereo input
// frames, with the phase's coefficients given twice each (left, right), to
// 16 bits. The fastest form this build has for this processor, and plain
// C++ for any processor; both make the same sums to the last bit.
void PolyphaseDot(const float* coefficients, const float* frames, int16_t* out);
void PolyphaseDotPortable(const float* coefficients, const float* frames, int16_t* out);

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
  void Produce(uint64_t limit, std::vector<int16_t>& out);
  void Restart();
  uint64_t Delay() const { return uint64_t(PolyphaseTaps) * uint64_t(ratio_.up) / 2 - 1; }

  Ratio ratio_;
  std::vector<float> coefficients_;  // phase by phase, PolyphaseTaps pairs each
  std::vector<float> input_;         // interleaved frames, from frame first_ on
  int64_t first_ = 0;                // input frame held at input_[0]
  uint64_t received_ = 0;
  uint64_t made_ = 0;
};

}  // namespace host

// The stages between the card's output and a file: the classic board's
// analog low-pass, and the conversion from the card's rate (which changes
// with its voice count) to a fixed output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace host {

// The board's output stage: a first-order low-pass near 8 kHz. Discretised
// step-invariantly, which is exact for the DAC's held output.
class AnalogLowPass {
 public:
  static constexpr double CornerHz = 8000;
  // Filters interleaved stereo frames in place; `rate` is theirs.
  void Process(int16_t* frames, size_t count, double rate);

 private:
  double rate_ = 0;
  double coefficient_ = 1;
  double state_[2] = {0, 0};
};

// Interleaved 16-bit stereo from any input rate to `outputRate`, with
// libsoxr. A change of input rate drains the old stream and starts a new one,
// so no output is lost or doubled. Undithered, so the output is repeatable;
// soxr's high quality (20 bits) is already beyond the 16-bit output.
class Resampler {
 public:
  explicit Resampler(double outputRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the output frames made from these input frames to `out`.
  void Process(const int16_t* frames, size_t count, double inputRate, std::vector<int16_t>& out);
  // Appends what the current stream still holds.
  void Drain(std::vector<int16_t>& out);
  double OutputRate() const { return outputRate_; }

 private:
  void Run(const int16_t* frames, size_t count, std::vector<int16_t>& out);

  double outputRate_;
  double inputRate_ = 0;
  soxr* stream_ = nullptr;
};

}  // namespace host

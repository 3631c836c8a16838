// The stages between the card's output and a file: the classic board's
// analog low-pass, and the conversion from the card's rate (which changes
// with its voice count) to a fixed output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/polyphase.h"

struct soxr;

namespace audio {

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

// Interleaved 16-bit stereo from any input rate to `outputRate`. A small
// upward ratio (the card's rates to 44.1 kHz and its multiples) goes through
// the polyphase filter, any other through libsoxr at its high quality (20
// bits, beyond the 16-bit output). A change of input rate drains the old
// stream and starts a new one, so no output is lost or doubled. Undithered,
// so the output is repeatable.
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

 private:
  void Start(double inputRate);
  void Run(const int16_t* frames, size_t count, std::vector<int16_t>& out);

  double outputRate_;
  double inputRate_ = 0;
  soxr* stream_ = nullptr;
  std::unique_ptr<Polyphase> polyphase_;
};

// The card's frames at one output rate, the way dubla-play writes them:
// through the board's low-pass where asked, as the card made them while it
// runs at that rate, resampled while it runs at another.
class FixedRate {
 public:
  // rate 0: the rate of the first sound, whichever it is.
  FixedRate(uint32_t rate, bool analogLowPass) : rate_(rate), analogLowPass_(analogLowPass) {}

  // Appends the output frames made from these card frames to `out`.
  void Process(const int16_t* frames, size_t count, uint32_t cardRate, std::vector<int16_t>& out);
  // Appends what the resampler still holds.
  void Drain(std::vector<int16_t>& out);
  uint32_t Rate() const { return rate_; }

 private:
  uint32_t rate_;
  bool analogLowPass_;
  std::unique_ptr<Resampler> resampler_;
  AnalogLowPass lowPass_;
  std::vector<int16_t> scratch_;
};

}  // namespace audio

// The stereo separation of the card's wide mix, before the limiter: each
// frame's middle kept and its sides scaled, so 0 is mono (both channels the
// same), 1 the card's own pan and above 1 wider than the card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/gf1.h"

namespace audio {

inline constexpr double MaxStereoPercent = 200;

class StereoWidth : public machine::WideAudioSink {
 public:
  StereoWidth(machine::WideAudioSink* next, double width) : next_(next), width_(float(width)) {}

  void OnWideAudio(const float* frames, size_t frameCount, uint32_t rate) override {
    mixed_.resize(2 * frameCount);
    for (size_t i = 0; i < frameCount; ++i) {
      const float middle = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
      const float side = (frames[2 * i] - frames[2 * i + 1]) * 0.5f * width_;
      mixed_[2 * i] = middle + side;
      mixed_[2 * i + 1] = middle - side;
    }
    next_->OnWideAudio(mixed_.data(), frameCount, rate);
  }

 private:
  machine::WideAudioSink* next_;
  float width_;
  std::vector<float> mixed_;
};

}  // namespace audio

#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "machine/gf1.h"

namespace audio {

namespace {
constexpr unsigned Channels = 2;
constexpr size_t OutChunkFrames = 4096;

int16_t ToSample(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }
}  // namespace

void AnalogLowPass::Process(int16_t* frames, size_t count, double rate) {
  if (rate != rate_) {
    rate_ = rate;
    coefficient_ = 1 - std::exp(-2 * std::numbers::pi * CornerHz / rate);
  }
  for (size_t i = 0; i < 2 * count; ++i) {
    double& y = state_[i & 1];
    y += coefficient_ * (double(frames[i]) - y);
    frames[i] = ToSample(y);
  }
}

Resampler::Resampler(double outputRate) : outputRate_(outputRate) {}

Resampler::~Resampler() { soxr_delete(stream_); }

void Resampler::Process(const int16_t* frames, size_t count, double inputRate, std::vector<int16_t>& out) {
  if (inputRate != inputRate_) {
    Drain(out);
    Start(inputRate);
  }
  if (polyphase_) return polyphase_->Process(frames, count, out);
  Run(frames, count, out);
}

void Resampler::Start(double inputRate) {
  if (const Polyphase::Ratio ratio = Polyphase::RatioFor(inputRate, outputRate_); ratio.up > 0) {
    polyphase_ = std::make_unique<Polyphase>(ratio);
  } else {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    stream_ = soxr_create(inputRate, outputRate_, Channels, &error, &io, &quality, &runtime);
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
  }
  inputRate_ = inputRate;
}

void Resampler::Drain(std::vector<int16_t>& out) {
  inputRate_ = 0;
  if (polyphase_) {
    polyphase_->Drain(out);
    polyphase_.reset();
  }
  if (!stream_) return;
  Run(nullptr, 0, out);
  soxr_delete(stream_);
  stream_ = nullptr;
}

// Null frames flush the stream: soxr gives out its tail until it has none.
void Resampler::Run(const int16_t* frames, size_t count, std::vector<int16_t>& out) {
  for (;;) {
    const size_t at = out.size();
    out.resize(at + 2 * OutChunkFrames);
    size_t used = 0, made = 0;
    soxr_process(stream_, frames, count, &used, out.data() + at, OutChunkFrames, &made);
    out.resize(at + 2 * made);
    if (frames) {
      frames += 2 * used;
      count -= used;
      if (count == 0 && made < OutChunkFrames) return;
    } else if (made == 0) {
      return;
    }
  }
}

void FixedRate::Process(const int16_t* frames, size_t count, uint32_t cardRate, std::vector<int16_t>& out) {
  if (count == 0) return;
  const double exact = machine::Gf1ExactRate(cardRate);
  if (!rate_) rate_ = cardRate;
  const int16_t* input = frames;
  if (analogLowPass_) {
    scratch_.assign(frames, frames + 2 * count);
    lowPass_.Process(scratch_.data(), count, exact);
    input = scratch_.data();
  }
  if (cardRate == rate_) {
    // After whatever the resampler still held from another rate.
    Drain(out);
    out.insert(out.end(), input, input + 2 * count);
    return;
  }
  if (!resampler_) resampler_ = std::make_unique<Resampler>(rate_);
  resampler_->Process(input, count, exact, out);
}

void FixedRate::Drain(std::vector<int16_t>& out) {
  if (resampler_) resampler_->Drain(out);
}

}  // namespace audio

#include "host/headroom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {

namespace {

constexpr float Unlimited = std::numeric_limits<float>::infinity();

float Linear(double db) { return float(std::pow(10.0, db / 20)); }

float Peak(const float* samples, size_t count) {
  float peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// To the nearest 16-bit value, halves away from zero.
int16_t ToSample(float x) {
  const float held = std::min(std::max(x, -32768.0f), 32767.0f);
  return int16_t(held + (held < 0 ? -0.5f : 0.5f));
}

}  // namespace

Headroom::Headroom(machine::AudioSink* next, double gainDb) : next_(next), ceiling_(32768 * Linear(CeilingDb)) {
  SetGainDb(gainDb);
}

void Headroom::SetGainDb(double gainDb) {
  gainDb_ = std::clamp(gainDb, MinGainDb, MaxGainDb);
  gain_ = Linear(DefaultLevelDb + gainDb_);
}

void Headroom::Start(uint32_t rate) {
  rate_ = rate;
  const double blocksPerSecond = double(rate) / BlockFrames;
  const size_t lookAhead = size_t(std::max(1L, std::lround(LookAheadSeconds * blocksPerSecond)));
  const size_t hold = size_t(std::lround(HoldSeconds * blocksPerSecond));
  release_ = float(std::exp(-1 / (ReleaseSeconds * blocksPerSecond)));
  // Silence before the start: every boundary at the asked gain.
  limits_.assign(lookAhead + hold, gain_);
  released_.assign(lookAhead, gain_);
  lastBlockLimit_ = Unlimited;
  lastReleased_ = gain_;
  lastGain_ = gain_;
  held_.clear();
  first_ = analysed_ = emitted_ = 0;
  real_ = std::numeric_limits<uint64_t>::max();
}

void Headroom::OnWideAudio(const float* frames, size_t frameCount, uint32_t rate) {
  if (frameCount == 0) return;
  if (rate != rate_) {
    Finish();  // what came at the old rate goes on at that rate
    Start(rate);
  }
  held_.insert(held_.end(), frames, frames + 2 * frameCount);
  while ((analysed_ + 1 - first_) * BlockSamples <= held_.size())
    Analyse(Peak(held_.data() + (analysed_ - first_) * BlockSamples, BlockSamples));
  HandOn();
}

// Block n's peak is known: boundary n - L + 1 (L the look-ahead) gets its
// gain, and block n - L, between two known boundaries, can go on.
void Headroom::Analyse(float peak) {
  const uint64_t n = analysed_++;
  const float blockLimit = peak > 0 ? ceiling_ / peak : Unlimited;
  limits_[n % limits_.size()] = std::min({lastBlockLimit_, blockLimit, gain_});
  lastBlockLimit_ = blockLimit;
  const float held = *std::min_element(limits_.begin(), limits_.end());
  lastReleased_ = std::min(held, gain_ - (gain_ - lastReleased_) * release_);
  const size_t lookAhead = released_.size();
  released_[n % lookAhead] = lastReleased_;
  float sum = 0;
  for (float r : released_) sum += r;
  const float gain = sum / float(lookAhead);
  if (n >= lookAhead && n - lookAhead < real_) {
    Emit(held_.data() + (n - lookAhead - first_) * BlockSamples, lastGain_, gain);
    ++emitted_;
  }
  lastGain_ = gain;
}

void Headroom::Emit(const float* frames, float from, float to) {
  const size_t at = out_.size();
  out_.resize(at + BlockSamples);
  int16_t* out = out_.data() + at;
  const float step = (to - from) / BlockFrames;
  for (int k = 0; k < BlockFrames; ++k) {
    const float gain = from + step * float(k);
    out[2 * k] = ToSample(frames[2 * k] * gain);
    out[2 * k + 1] = ToSample(frames[2 * k + 1] * gain);
  }
}

void Headroom::HandOn() {
  held_.erase(held_.begin(), held_.begin() + ptrdiff_t((emitted_ - first_) * BlockSamples));
  first_ = emitted_;
  if (next_ && !out_.empty()) next_->OnAudio(out_.data(), out_.size() / 2, rate_);
  out_.clear();
}

void Headroom::Finish() {
  if (rate_ == 0) return;
  // The last block, if incomplete, is filled with silence and cut back after.
  const size_t partial = held_.size() - (analysed_ - first_) * BlockSamples;
  real_ = analysed_ + (partial > 0);
  if (partial > 0) {
    held_.resize(held_.size() + BlockSamples - partial, 0.0f);
    Analyse(Peak(held_.data() + (analysed_ - first_) * BlockSamples, BlockSamples));
  }
  while (emitted_ < real_) Analyse(0);
  if (partial > 0) out_.resize(out_.size() - (BlockSamples - partial));
  HandOn();
  rate_ = 0;
}

}  // namespace host

#include "audio/headroom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/bit_copy.h"
#include "machine/cpu_features.h"
#if DUBLA_X86_SIMD
#include <immintrin.h>
#endif

namespace audio {

namespace {

// A release this close to the asked gain has reached it.
constexpr float ReleasedFraction = 1e-6f;

float Linear(double db) { return float(std::pow(10.0, db / 20)); }

constexpr size_t BlockSamples = 2 * Headroom::BlockFrames;

// The loops over a block's samples, written for the compiler to vectorise,
// and compiled for every processor; the peak's also with AVX2 (but no fused
// multiply-add, so both forms round alike), the scale's has an AVX2 form of
// its own below.
#define DUBLA_BLOCK_LOOP inline __attribute__((always_inline))

// Magnitudes of floats order as their bits do.
DUBLA_BLOCK_LOOP float PeakLoop(const float* samples) {
  uint32_t peak = 0;
  for (size_t i = 0; i < BlockSamples; ++i) peak = std::max(peak, BitCopy<uint32_t>(samples[i]) & 0x7FFFFFFFu);
  return BitCopy<float>(peak);
}

// To the nearest 16-bit value: adding and taking away 1.5 * 2^23 rounds a
// float below 2^22 to a whole number (halves to even), and what lies beyond
// is clamped all the same. Clamped as whole numbers, the loop is vectorised.
// The card's mix (32 voices at most) at the highest gain stays far below the
// 2^31 where the conversion would overflow.
DUBLA_BLOCK_LOOP int16_t ToSample(float x) {
  constexpr float Rounder = 0x1.8p23f;
  const int32_t v = int32_t(x + Rounder - Rounder);
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Most blocks keep the gain as it is: they are spared the ramp.
DUBLA_BLOCK_LOOP void ScaleLoop(const float* in, int16_t* out, float from, float step) {
  if (step == 0) {
    for (size_t i = 0; i < BlockSamples; ++i) out[i] = ToSample(in[i] * from);
  } else {
    for (size_t i = 0; i < BlockSamples; ++i) out[i] = ToSample(in[i] * (from + step * float(int(i / 2))));
  }
}

#if DUBLA_X86_SIMD
__attribute__((target("avx2"))) float PeakAvx2(const float* samples) { return PeakLoop(samples); }

// ScaleLoop in fewer steps: the conversion rounds to nearest, halves to
// even (the processor's rounding unless a program changes it), as the
// rounder does, and the pack clamps to 16 bits as ToSample does; whatever
// the clamp takes, both take alike. The gain is multiplied and added apart,
// unfused, as there.
__attribute__((target("avx2"))) void ScaleAvx2(const float* in, int16_t* out, float from, float step) {
  const __m256 start = _mm256_set1_ps(from);
  const __m256 stepPerFrame = _mm256_set1_ps(step);
  // Frame numbers within a group of 16 samples, two to a frame.
  const __m256 firstFrames = _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256 secondFrames = _mm256_setr_ps(4, 4, 5, 5, 6, 6, 7, 7);
  for (size_t i = 0; i < BlockSamples; i += 16) {
    __m256 first = start, second = start;
    if (step != 0) {
      const size_t firstFrame = i / 2;  // two samples to a frame
      const __m256 frame = _mm256_set1_ps(float(firstFrame));
      first = _mm256_add_ps(start, _mm256_mul_ps(stepPerFrame, _mm256_add_ps(frame, firstFrames)));
      second = _mm256_add_ps(start, _mm256_mul_ps(stepPerFrame, _mm256_add_ps(frame, secondFrames)));
    }
    const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(in + i), first));
    const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(in + i + 8), second));
    // The pack interleaves the two by 128-bit halves; the permute puts them in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
}
const bool HaveAvx2 = machine::HaveAvx2Fma();
#endif

}  // namespace

float BlockPeakPortable(const float* samples) { return PeakLoop(samples); }

void ScaleBlockPortable(const float* in, int16_t* out, float from, float step) { ScaleLoop(in, out, from, step); }

float BlockPeak(const float* samples) {
#if DUBLA_X86_SIMD
  if (HaveAvx2) return PeakAvx2(samples);
#endif
  return BlockPeakPortable(samples);
}

void ScaleBlock(const float* in, int16_t* out, float from, float step) {
#if DUBLA_X86_SIMD
  if (HaveAvx2) return ScaleAvx2(in, out, from, step);
#endif
  ScaleBlockPortable(in, out, from, step);
}

Headroom::Headroom(machine::AudioSink* next, double gainDb) : next_(next), ceiling_(32768 * Linear(CeilingDb)) {
  SetGainDb(gainDb);
}

void Headroom::SetGainDb(double gainDb) {
  gainDb_ = std::clamp(gainDb, MinGainDb, MaxGainDb);
  gain_ = Linear(DefaultLevelDb + gainDb_);
  calm_ = 0;
  sinceLimited_ = 0;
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
  limitAt_ = releasedAt_ = 0;
  calm_ = 0;
  sinceLimited_ = limits_.size();
  lastPeak_ = 0;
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
  const float* in = frames;
  size_t samples = 2 * frameCount;
  // A block begun in an earlier batch is completed first.
  if (const size_t partial = held_.size() % BlockSamples) {
    const size_t taken = std::min(BlockSamples - partial, samples);
    held_.insert(held_.end(), in, in + taken);
    in += taken;
    samples -= taken;
    if (held_.size() % BlockSamples) return;
  }
  // The blocks are read where they are, and only those not handed on yet
  // are kept, with the start of the next one.
  input_ = in;
  inputFirst_ = first_ + held_.size() / BlockSamples;
  const uint64_t end = inputFirst_ + samples / BlockSamples;
  while (analysed_ < end) Analyse(BlockPeak(BlockAt(analysed_)));
  spare_.clear();
  for (uint64_t b = emitted_; b < end; ++b) spare_.insert(spare_.end(), BlockAt(b), BlockAt(b) + BlockSamples);
  spare_.insert(spare_.end(), in + (end - inputFirst_) * BlockSamples, in + samples);
  held_.swap(spare_);
  first_ = emitted_;
  input_ = nullptr;
  HandOn();
}

const float* Headroom::BlockAt(uint64_t block) const {
  if (block < inputFirst_) return held_.data() + (block - first_) * BlockSamples;
  return input_ + (block - inputFirst_) * BlockSamples;
}

// Block n's peak is known: boundary n - L + 1 (L the look-ahead) gets its
// gain, and block n - L, between two known boundaries, can go on.
void Headroom::Analyse(float peak) {
  const uint64_t n = analysed_++;
  // A boundary takes no more gain than the blocks on either side of it can.
  const float loudest = std::max(lastPeak_, peak);
  lastPeak_ = peak;
  const float limit = loudest * gain_ > ceiling_ ? ceiling_ / loudest : gain_;
  float gain = gain_;
  // Where every boundary of both windows is at the asked gain, so is this one.
  if (limit < gain_ || calm_ < limits_.size() + released_.size()) gain = Limit(limit);
  const size_t lookAhead = released_.size();
  if (n >= lookAhead && n - lookAhead < real_) {
    Emit(BlockAt(n - lookAhead), lastGain_, gain);
    ++emitted_;
  }
  lastGain_ = gain;
}

float Headroom::Limit(float limit) {
  limits_[limitAt_] = limit;
  limitAt_ = limitAt_ + 1 == limits_.size() ? 0 : limitAt_ + 1;
  sinceLimited_ = limit < gain_ ? 0 : sinceLimited_ + 1;
  const float held = sinceLimited_ < limits_.size() ? *std::min_element(limits_.begin(), limits_.end()) : gain_;
  float release = gain_ - (gain_ - lastReleased_) * release_;
  if (gain_ - release < gain_ * ReleasedFraction) release = gain_;
  lastReleased_ = std::min(held, release);
  released_[releasedAt_] = lastReleased_;
  releasedAt_ = releasedAt_ + 1 == released_.size() ? 0 : releasedAt_ + 1;
  calm_ = limit == gain_ && lastReleased_ == gain_ ? calm_ + 1 : 0;
  float sum = 0;
  for (float r : released_) sum += r;
  return sum / float(released_.size());
}

void Headroom::Emit(const float* frames, float from, float to) {
  // The buffer only grows, so it is not cleared for every block.
  if (out_.size() < outSamples_ + BlockSamples) out_.resize(std::max(2 * out_.size(), outSamples_ + BlockSamples));
  ScaleBlock(frames, out_.data() + outSamples_, from, (to - from) / BlockFrames);
  outSamples_ += BlockSamples;
}

void Headroom::HandOn() {
  if (next_ && outSamples_ > 0) next_->OnAudio(out_.data(), outSamples_ / 2, rate_);
  outSamples_ = 0;
}

void Headroom::Finish() {
  if (rate_ == 0) return;
  // The last block, if incomplete, is filled with silence and cut back after.
  const size_t partial = held_.size() - (analysed_ - first_) * BlockSamples;
  real_ = analysed_ + (partial > 0);
  held_.resize(held_.size() + (partial > 0 ? BlockSamples - partial : 0), 0.0f);
  inputFirst_ = first_ + held_.size() / BlockSamples;
  if (partial > 0) Analyse(BlockPeak(BlockAt(analysed_)));
  while (emitted_ < real_) Analyse(0);
  if (partial > 0) outSamples_ -= BlockSamples - partial;
  HandOn();
  held_.clear();
  rate_ = 0;
}

}  // namespace audio

// dubla-play's way from the card's mix to 16-bit frames: a gain that leaves
// headroom (a fixed default level plus the listener's own), then a look-ahead
// limiter that holds the peaks still too loud below full scale.
//
// The limiter works on blocks of BlockFrames frames. Each block's peak sets
// the most gain it can take. The gain at a block boundary is at most that of
// the blocks on either side, of the boundaries of the look-ahead after it and
// of the hold before it; from there it recovers towards the asked gain with
// the release time, and is averaged over the look-ahead, so it falls in a
// straight ramp before a peak arrives instead of jumping. Within a block the
// gain moves in a straight line from one boundary to the next, so no frame
// gets more than its block can take. The output depends on the frames alone,
// not on how they arrive, so playing live and rendering give the same.
//
//   audio::Headroom level(&wav, -3);   // 3 dB below the default level
//   card->SetWideAudioSink(&level);
//   ... run ...
//   level.Finish();                   // the frames held for the look-ahead
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/gf1.h"

namespace audio {

// The card's mix at unity is as loud as the module's author made it for the
// card, which clips on most modules; this level puts typical modules near
// the other module players' level.
inline constexpr double DefaultLevelDb = -7;
// The listener's gain on top of it.
inline constexpr double MinGainDb = -30;
inline constexpr double MaxGainDb = 20;
// Where the limiter holds the peaks: below full scale, so that the rate
// conversion behind it, which can add a little to a peak, stays clear of it.
inline constexpr double CeilingDb = -1;

class Headroom : public machine::WideAudioSink {
 public:
  static constexpr int BlockFrames = 64;
  static constexpr double LookAheadSeconds = 0.003;
  static constexpr double HoldSeconds = 0.02;
  static constexpr double ReleaseSeconds = 0.15;

  // The frames go on to `next` as 16-bit frames, at the rate they came at.
  explicit Headroom(machine::AudioSink* next, double gainDb = 0);

  void OnWideAudio(const float* frames, size_t frameCount, uint32_t rate) override;
  // Hands on the frames held for the look-ahead, as if silence followed.
  void Finish();

  // The listener's gain in decibels, held within MinGainDb..MaxGainDb; a
  // change reaches the sound within the look-ahead, gently.
  void SetGainDb(double gainDb);
  double GainDb() const { return gainDb_; }

 private:
  void Start(uint32_t rate);
  void Analyse(float peak);
  float Limit(float limit);
  void Emit(const float* frames, float from, float to);
  void HandOn();
  const float* BlockAt(uint64_t block) const;

  machine::AudioSink* next_;
  double gainDb_ = 0;
  float gain_ = 1;  // linear, the default level included
  const float ceiling_;
  uint32_t rate_ = 0;  // 0: no stream started
  float release_ = 0;  // what is left of the distance to the asked gain after a block

  // The frames from block first_ on, the last block possibly incomplete;
  // while a batch is read, its blocks from inputFirst_ on are at input_.
  std::vector<float> held_;
  std::vector<float> spare_;
  uint64_t first_ = 0;
  const float* input_ = nullptr;
  uint64_t inputFirst_ = 0;
  uint64_t analysed_ = 0;  // blocks whose peaks are known
  uint64_t emitted_ = 0;   // blocks made into 16-bit frames
  uint64_t real_ = 0;      // blocks with frames in them: known once finishing
  // The boundaries' limits, over the hold and the look-ahead, and their
  // released gains, over the look-ahead; rings indexed by boundary.
  std::vector<float> limits_;
  std::vector<float> released_;
  size_t limitAt_ = 0;
  size_t releasedAt_ = 0;
  uint64_t calm_ = 0;          // boundaries in a row at the asked gain
  uint64_t sinceLimited_ = 0;  // boundaries since one below it
  float lastPeak_ = 0;
  float lastReleased_ = 0;
  float lastGain_ = 0;        // the gain at the next block to hand on
  std::vector<int16_t> out_;  // outSamples_ of it made, not yet handed on
  size_t outSamples_ = 0;
};

// The limiter's loops over one block: its samples' largest magnitude, and
// its samples times a gain that starts at `from` and moves `step` a frame,
// to 16 bits. The fastest form this processor has, and the one every
// processor has; both give the same.
float BlockPeak(const float* samples);
float BlockPeakPortable(const float* samples);
void ScaleBlock(const float* in, int16_t* out, float from, float step);
void ScaleBlockPortable(const float* in, int16_t* out, float from, float step);

}  // namespace audio

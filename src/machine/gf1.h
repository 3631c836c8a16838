// The GF1 wavetable card on the emulated bus: its ports, register file,
// on-board sample memory and the sound of its voices.
//
// The card makes one stereo frame per voice cycle, 617400 / active voices
// frames a second, timed against the PC's virtual clock. Every access that
// changes or shows a voice first brings that voice up to "now", so a register
// write lands on the exact output frame. The voices are independent, so each
// is mixed only when it is touched (the driver touches one at a time); what
// all of them share (memory, reset, rate, line out) brings all of them up to
// date. All arithmetic is exact: the output is a function of the register
// writes and their times alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hardware/gf1_registers.h"
#include "machine/gf1_mix.h"

namespace machine {

struct Gf1Config {
  bool present = true;
  uint16_t basePort = 0x240;
  uint32_t memoryBytes = 1u << 20;  // 256 KB, 512 KB or 1 MB
};

// Receives the card's output: interleaved 16-bit stereo frames at `rate` Hz
// (the card's rate rounded to whole hertz; Gf1ExactRate gives the true one).
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) = 0;
};

// Receives the card's mix before the clip, for a host that applies a gain of
// its own: interleaved stereo frames at `rate` Hz as AudioSink's, in units of
// the 16-bit output (full scale is 32768) and unbounded. The card's own output
// is these values floored and clipped to 16 bits (to a float's precision).
class WideAudioSink {
 public:
  virtual ~WideAudioSink() = default;
  virtual void OnWideAudio(const float* frames, size_t frameCount, uint32_t rate) = 0;
};

inline constexpr uint32_t Gf1VoiceCycleHz = 617400;

// The card's frame rate with `voices` active voices, and its whole-hertz form.
inline constexpr double Gf1FrameRate(int voices) { return double(Gf1VoiceCycleHz) / voices; }
inline constexpr uint32_t Gf1RateHz(int voices) { return (Gf1VoiceCycleHz + uint32_t(voices) / 2) / uint32_t(voices); }
// The exact frame rate behind a whole-hertz rate the card reported.
double Gf1ExactRate(uint32_t rateHz);

class Gf1 {
 public:
  // Throws std::invalid_argument for a memory size the card cannot have.
  explicit Gf1(const Gf1Config& config);

  // True for the ports the card decodes: base+0x000..0x00F and base+0x100..0x10F.
  // (Offsets with no bit set but 8 and 0..3; ports below the base wrap high.)
  bool Claims(uint16_t port) const { return (uint16_t(port - config_.basePort) & 0xFEF0) == 0; }

  // The timer interrupt reads every voice's ramp control once a millisecond;
  // a ramp that is stopped reads the same however far behind its voice is.
  uint8_t In8(uint16_t port, uint64_t now) {
    if (uint16_t(port - config_.basePort) == gf1::DataHighPort &&
        registerSelect_ == (gf1::RegRampControl | gf1::ReadOffset)) {
      const uint8_t ramp = voices_[voiceSelect_].rampControl;
      if (ramp & gf1::Halted) return ramp;
    }
    return SyncedIn8(port, now);
  }
  // Voice select, register select and the data-low latch only choose what a
  // later access reaches: they change nothing heard (a large share of all
  // accesses) and need not bring anything up to date.
  void Out8(uint16_t port, uint8_t value, uint64_t now) {
    switch (uint16_t(port - config_.basePort)) {
      case gf1::VoiceSelectPort:
        voiceSelect_ = value & (gf1::MaxActiveVoices - 1);
        return;
      case gf1::RegisterSelectPort:
        registerSelect_ = value;
        return;
      case gf1::DataLowPort:
        dataLow_ = value;
        return;
      default:
        return SyncedOut8(port, value, now);
    }
  }
  // A 16-bit output is its low byte to the port and its high byte to the next.
  void Out16(uint16_t port, uint16_t value, uint64_t now) {
    Out8(port, uint8_t(value), now);
    if (Claims(uint16_t(port + 1))) Out8(uint16_t(port + 1), uint8_t(value >> 8), now);
  }

  // The bytes (each less `bias`) into memory as the data-low port's 16-bit
  // writes of each address's low word, each followed by a write to the DRAM
  // port, would put them: the same memory, the same registers afterwards.
  // Only while nothing plays that could hear the bytes arrive and the
  // register select names the DRAM address's low word; false (nothing done)
  // otherwise. The caller keeps the run within one 64 KiB page.
  bool WriteDramRun(uint16_t dataLowPort, uint16_t dramPort, uint32_t address, const uint8_t* bytes, size_t count,
                    uint8_t bias);

  // The ramp poll's accesses for `count` voices from `first` on (see
  // Pc::RampPollRun), as far as each voice's ramp is stopped and not just
  // by its bound: a read that shows its register as it stands, whatever the
  // time. Returns how many it took; what they select stays selected.
  size_t RampPollRun(uint16_t voicePort, uint16_t selectPort, uint16_t dataPort, uint8_t readRegister, uint8_t first,
                     size_t count);

  // Renders up to `now` and hands every frame made so far to the sink.
  void RenderTo(uint64_t now);
  void SetAudioSink(AudioSink* sink);
  // Voices left out of the output from `now` on (bit v: voice v), as a
  // listener's mute: they play on unheard, their registers unchanged.
  void SetMutedVoices(uint32_t mask, uint64_t now);
  uint32_t MutedVoices() const { return muted_; }
  // The mix before the clip instead, to a host's gain; one sink of either
  // kind at a time, the last one set.
  void SetWideAudioSink(WideAudioSink* sink);

  // --- Queries (tests, hosts) ---
  uint32_t RateHz() const { return Gf1RateHz(activeVoices_); }
  uint64_t FramesMade() const { return framesDue_; }
  uint8_t MemoryByte(uint32_t address) const { return uint8_t(memory_[address & memoryMask_]); }

  // One voice's registers, in the card's own units, as of the last access.
  struct Voice {
    uint8_t control = 0x03;  // voice control; bits 0/1 stopped/stop
    uint16_t frequency = 0;  // FC; the position moves (FC >> 1) / 512 per frame
    uint32_t loopStart = 0;  // 20.9 fixed point, like the position
    uint32_t end = 0;
    uint32_t position = 0;
    uint16_t volume = 0;  // 12-bit logarithmic volume
    uint8_t rampRate = 0;
    uint8_t rampStart = 0;  // lower bound, top 8 bits of the volume
    uint8_t rampEnd = 0;    // upper bound
    uint8_t rampControl = 0x03;
    uint16_t rampCountdown = 1;  // frames until the next ramp step
    uint8_t pan = 7;
  };
  const Voice& VoiceState(int voice) {
    CatchUp(voice & (gf1::MaxActiveVoices - 1));
    return voices_[size_t(voice & (gf1::MaxActiveVoices - 1))];
  }

  // The mix is planar: frame k's left sum at mix[k], its right one at
  // mix[MixStride + k], unscaled, with the mixing loop's slack behind each
  // side. It holds the frames not yet given out, BlockFrames at most.
  static constexpr int BlockFrames = 1024;
  static constexpr int MixStride = BlockFrames + MixRunSlack;
  // Mixes `frames` (at most BlockFrames) frames of one voice into `mix` and
  // moves the voice on. The card's inner loop, public for the benchmark.
  void MixVoice(Voice& v, double* mix, int frames) const;
  // Every run the card mixes from here on is also appended to `log` (null:
  // none), its sides pointing into MixBuffer(): the benchmark of the mixing
  // alone replays a song's runs.
  void LogRuns(std::vector<MixRun>* log) { runLog_ = log; }
  const double* MixBuffer() const { return mix_.data(); }

 private:
  uint8_t SyncedIn8(uint16_t port, uint64_t now);

  void SyncedOut8(uint16_t port, uint8_t value, uint64_t now);
  void Advance(uint64_t now);
  void CatchUp(int voice);
  void CatchUpAll();
  void MixVoiceTo(int voice, uint64_t frame);
  bool AnyVoicePlays();
  void GiveOut(int frames);
  void Flush();
  int PlaySpan(Voice& v, double* mix, int frames, const double* leftGains = nullptr,
               const double* rightGains = nullptr) const;
  void PlayRamped(Voice& v, double* mix, int frames) const;
  void StepRamp(Voice& v) const;
  bool Audible() const;

  void SyncFor(uint8_t reg, uint64_t now);
  void SyncForRead(uint8_t reg, uint64_t now);
  static uint64_t FramesToRampEnd(const Voice& v);
  void WriteRegister8(uint8_t value);
  void WriteRegister16(uint16_t value);
  uint16_t ReadRegister() const;
  uint8_t SelectedRegister() const;
  bool SelectedIs16Bit() const;
  void SetActiveVoices(uint8_t value);
  void SetReset(uint8_t value);
  uint32_t DramAddress() const;
  void WriteMemory(uint32_t address, uint8_t value);

  Gf1Config config_;
  AudioSink* sink_ = nullptr;
  WideAudioSink* wideSink_ = nullptr;
  // calloc's: the system zeroes a page as it is first touched, and a song
  // touches only the part its samples fill.
  struct Free {
    void operator()(int8_t* p) const { std::free(p); }
  };
  std::unique_ptr<int8_t[], Free> memory_;
  uint32_t memoryMask_;
  std::array<Voice, gf1::MaxActiveVoices> voices_{};
  std::array<uint16_t, 0x60> globals_{};  // global registers 0x0E and 0x40..0x5F
  uint8_t mixControl_ = 0x03;             // line in and line out off until the driver says
  uint8_t voiceSelect_ = 0;
  uint8_t registerSelect_ = 0;
  uint8_t dataLow_ = 0;  // low byte of a 16-bit value written in halves
  int activeVoices_ = gf1::MinActiveVoices;
  bool voicesIdle_ = false;  // known: no active voice plays
  uint32_t muted_ = 0;

  // Time: frames are due every activeVoices * PitHz / 617400 clocks; the
  // remainder is kept in units of 1 / 617400 clock so nothing drifts.
  uint64_t renderedTo_ = 0;
  uint64_t phase_ = 0;
  uint64_t framesDue_ = 0;  // frames made up to renderedTo_
  // The mix holds frames mixFrom_ onwards; voice v is mixed up to mixedTo_[v].
  uint64_t mixFrom_ = 0;
  std::array<uint64_t, gf1::MaxActiveVoices> mixedTo_{};

  std::vector<double> mix_;
  std::vector<MixRun>* runLog_ = nullptr;
  std::vector<int16_t> out_;    // frames made, not yet given to the sink
  std::vector<float> wideOut_;  // the same for a wide sink: wideFrames_ of it
  size_t wideFrames_ = 0;
  uint32_t outRate_ = 0;
};

}  // namespace machine

// The host's default audio device, fed by queueing sound at its rate, with
// the queue's depth read back as the pacing clock; and the card's sound on
// it: through the board's analog low-pass if wanted, resampled from the
// card's rate (which changes with its voice count) to the device's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "machine/gf1.h"

namespace live {

struct LiveSdl;

// Sound going out at a fixed rate, with what waits to be heard read back as
// the pacing clock: SDL's device (below) or the sound server's own stream
// (live_pulse.h).
class SoundOut {
 public:
  virtual ~SoundOut() = default;
  // Interleaved stereo frames at Rate() after those queued before.
  virtual void Queue(const int16_t* frames, size_t frameCount) = 0;
  // Seconds of sound queued but not yet heard; 0 before the output has started.
  virtual double Lead() = 0;
  // What waits to be heard is dropped, as much of it as the output can.
  virtual void Clear() = 0;
  // Holds the output where it is (what waits kept), and lets it go on.
  virtual void Pause(bool paused) = 0;
  virtual uint32_t Rate() const = 0;
};

class AudioDevice : public SoundOut {
 public:
  // Opens the default device through `sdl` (live_sdl.h), which must outlive
  // it, taking sound `buffersPerSecond` times a second; null, with the
  // reason, when there is none.
  static std::unique_ptr<AudioDevice> Open(const LiveSdl& sdl, std::string& why, int buffersPerSecond);
  ~AudioDevice() override;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  void Queue(const int16_t* frames, size_t frameCount) override;
  // Frames queued since the start.
  uint64_t QueuedFrames() const { return queuedFrames_; }
  // In the queue and the device's buffer.
  double Lead() override;
  // The device starts once two of its buffers are queued.
  bool Playing() const { return playing_; }
  // The queue; the device's buffer plays out.
  void Clear() override;
  void Pause(bool paused) override;

  uint32_t Rate() const override { return rate_; }
  uint32_t BufferFrames() const { return bufferFrames_; }
  // Times the device emptied the queue.
  uint64_t Underruns() const { return underruns_; }

 private:
  using Clock = std::chrono::steady_clock;
  AudioDevice(const LiveSdl& sdl, uint32_t device, uint32_t rate, uint32_t bufferFrames)
      : sdl_(sdl), device_(device), rate_(rate), bufferFrames_(bufferFrames) {}

  const LiveSdl& sdl_;
  uint32_t device_;
  uint32_t rate_;
  uint32_t bufferFrames_;
  uint64_t queuedFrames_ = 0;
  bool playing_ = false;
  uint32_t expectedQueued_ = 0;  // the queue as last seen, plus what was queued since
  Clock::time_point lastTake_;   // when the device last took sound from the queue
  Clock::time_point pausedAt_;
  uint64_t underruns_ = 0;
};

class LiveAudio : public machine::AudioSink {
 public:
  // The default device, as AudioDevice::Open; null, with the reason, when
  // there is none.
  static std::unique_ptr<LiveAudio> Open(const LiveSdl& sdl, std::string& why, bool analogLowPass = false);

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override;
  // Keeps the stream as long as virtual time: silence where the card made
  // none (no output yet, or a card in reset), so the clock keeps running.
  void CoverTo(uint64_t now);
  // Seconds of sound made but not yet heard: in the resampler, the queue and
  // the device's buffer.
  double Lead();
  // The sound has ended: what the resampler still holds goes out too.
  void Drain();
  void Pause(bool paused) { device_->Pause(paused); }

  uint32_t DeviceRate() const { return device_->Rate(); }
  uint32_t DeviceBufferFrames() const { return device_->BufferFrames(); }
  uint64_t Underruns() const { return device_->Underruns(); }

 private:
  LiveAudio(std::unique_ptr<AudioDevice> device, bool analogLowPass)
      : device_(std::move(device)), analogLowPass_(analogLowPass), resampler_(device_->Rate()) {}
  void QueueResampled();

  std::unique_ptr<AudioDevice> device_;
  bool analogLowPass_;
  audio::AnalogLowPass lowPass_;
  audio::Resampler resampler_;
  std::vector<int16_t> scratch_;
  std::vector<int16_t> out_;
  double resamplerIn_ = 0;     // the card's frames given to the resampler, in device frames
  uint64_t resamplerOut_ = 0;  // device frames it has given back
};

}  // namespace live

// The card's sound on the host's default audio device: through the board's
// analog low-pass if wanted, resampled from the card's rate (which changes
// with its voice count) to the device's, queued, and the queue's depth read
// back as the pacing clock.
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

class LiveAudio : public machine::AudioSink {
 public:
  // Device buffers of 10 ms: a whole number of milliseconds, which drivers
  // that wait in milliseconds (SDL's disk writer) keep exactly.
  static constexpr int DefaultBuffersPerSecond = 100;

  // Opens the default device through `sdl` (live_sdl.h), which must outlive
  // it, taking sound `buffersPerSecond` times a second; null, with the
  // reason, when there is none.
  static std::unique_ptr<LiveAudio> Open(const LiveSdl& sdl, std::string& why, bool analogLowPass = false,
                                         int buffersPerSecond = DefaultBuffersPerSecond);
  ~LiveAudio() override;
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override;
  // Keeps the stream as long as virtual time: silence where the card made
  // none (no output yet, or a card in reset), so the clock keeps running.
  void CoverTo(uint64_t now);
  // Seconds of sound made but not yet heard: in the resampler, the queue and
  // the device's buffer.
  double Lead();
  // The sound has ended: what the resampler still holds goes out too.
  void Drain();
  // Holds the device where it is (the queue kept), and lets it go on.
  void Pause(bool paused);

  uint32_t DeviceRate() const { return deviceRate_; }
  uint32_t DeviceBufferFrames() const { return deviceFrames_; }
  // Times the device emptied the queue.
  uint64_t Underruns() const { return underruns_; }

 private:
  using Clock = std::chrono::steady_clock;
  LiveAudio(const LiveSdl& sdl, uint32_t device, uint32_t rate, uint32_t bufferFrames, bool analogLowPass);
  void QueueResampled();
  void Queue(const int16_t* frames, size_t frameCount);

  const LiveSdl& sdl_;
  uint32_t device_;
  uint32_t deviceRate_;
  uint32_t deviceFrames_;
  bool analogLowPass_;
  audio::AnalogLowPass lowPass_;
  audio::Resampler resampler_;
  std::vector<int16_t> scratch_;
  std::vector<int16_t> out_;
  uint64_t queuedFrames_ = 0;  // device-rate frames queued since the start
  double resamplerIn_ = 0;     // the card's frames given to the resampler, in device frames
  uint64_t resamplerOut_ = 0;  // device frames it has given back
  bool playing_ = false;
  uint32_t expectedQueued_ = 0;  // the queue as last seen, plus what was queued since
  Clock::time_point lastTake_;   // when the device last took sound from the queue
  Clock::time_point pausedAt_;
  uint64_t underruns_ = 0;
};

}  // namespace live

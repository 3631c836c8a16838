#include "live/live_audio.h"

#include <algorithm>

#include "live/live_sdl.h"
#include "machine/pc.h"

namespace live {

namespace {

constexpr int Channels = 2;
constexpr uint32_t FallbackRate = 48000;
// Shortfall of the stream behind virtual time that is filled with silence:
// more than the resampler ever holds back.
constexpr double CoverSlackSeconds = 0.030;

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(const LiveSdl& sdl, std::string& why, int buffersPerSecond) {
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = sdl.GetError();
    return nullptr;
  }
  SDL_AudioSpec preferred{};
  SDL_AudioSpec want{};
  want.freq =
      sdl.GetDefaultAudioInfo(nullptr, &preferred, 0) == 0 && preferred.freq > 0 ? preferred.freq : int(FallbackRate);
  want.format = AUDIO_S16SYS;
  want.channels = Channels;
  want.samples = uint16_t(want.freq / buffersPerSecond);
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    why = sdl.GetError();
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return std::unique_ptr<AudioDevice>(new AudioDevice(sdl, device, uint32_t(have.freq), have.samples));
}

AudioDevice::~AudioDevice() {
  sdl_.CloseAudioDevice(device_);
  sdl_.QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Queue(const int16_t* frames, size_t frameCount) {
  if (frameCount == 0) return;
  sdl_.QueueAudio(device_, frames, uint32_t(frameCount * Channels * sizeof(int16_t)));
  queuedFrames_ += frameCount;
  expectedQueued_ += uint32_t(frameCount);
  // The device starts once two buffers are queued, so it never begins with
  // a shortfall that would shift the stream against the clock.
  if (!playing_ && queuedFrames_ >= 2 * uint64_t(bufferFrames_)) {
    playing_ = true;
    sdl_.PauseAudioDevice(device_, 0);
  }
}

// The device takes a buffer from the queue at a time and plays it over the
// next buffer's length; between takes its position is carried on by the
// host clock, so the clock runs smoothly rather than in buffer steps.
double AudioDevice::Lead() {
  // Nothing is heard before the device starts, and holding the machine back
  // then could keep the queue short of what starts it: no lead until it plays.
  if (!playing_) return 0;
  const uint32_t queued = sdl_.GetQueuedAudioSize(device_) / (Channels * sizeof(int16_t));
  const Clock::time_point t = Clock::now();
  if (queued < expectedQueued_) {
    lastTake_ = t;
    if (queued == 0) ++underruns_;
  }
  expectedQueued_ = queued;
  const double sinceTake = std::chrono::duration<double>(t - lastTake_).count() * rate_;
  const double inDevice = std::max(0.0, double(bufferFrames_) - sinceTake);
  return (double(queued) + inDevice) / rate_;
}

void AudioDevice::Clear() {
  sdl_.ClearQueuedAudio(device_);
  expectedQueued_ = 0;
}

void AudioDevice::Pause(bool paused) {
  if (!playing_) return;  // not started yet: it starts once enough is queued
  sdl_.PauseAudioDevice(device_, paused ? 1 : 0);
  // The buffer in the device plays on from where it stopped.
  if (paused)
    pausedAt_ = Clock::now();
  else
    lastTake_ += Clock::now() - pausedAt_;
}

// Device buffers of 10 ms: a whole number of milliseconds, which drivers that
// wait in milliseconds (SDL's disk writer) keep exactly.
constexpr int ShowBuffersPerSecond = 100;

std::unique_ptr<LiveAudio> LiveAudio::Open(const LiveSdl& sdl, std::string& why, bool analogLowPass) {
  std::unique_ptr<AudioDevice> device = AudioDevice::Open(sdl, why, ShowBuffersPerSecond);
  if (!device) return nullptr;
  return std::unique_ptr<LiveAudio>(new LiveAudio(std::move(device), analogLowPass));
}

void LiveAudio::OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) {
  const double exact = machine::Gf1ExactRate(rate);
  scratch_.assign(frames, frames + frameCount * Channels);
  if (analogLowPass_) lowPass_.Process(scratch_.data(), frameCount, exact);
  resampler_.Process(scratch_.data(), frameCount, exact, out_);
  resamplerIn_ += double(frameCount) * device_->Rate() / exact;
  QueueResampled();
}

void LiveAudio::Drain() {
  resampler_.Drain(out_);
  QueueResampled();
  resamplerIn_ = double(resamplerOut_);
}

void LiveAudio::QueueResampled() {
  resamplerOut_ += out_.size() / Channels;
  device_->Queue(out_.data(), out_.size() / Channels);
  out_.clear();
}

void LiveAudio::CoverTo(uint64_t now) {
  // The stream starts with the machine, at virtual time 0.
  const uint64_t rate = device_->Rate();
  const uint64_t due = now * rate / machine::PitHz;
  const uint64_t slack = uint64_t(CoverSlackSeconds * double(rate));
  const uint64_t queued = device_->QueuedFrames();
  if (queued + slack >= due) return;
  const std::vector<int16_t> silence((due - queued) * Channels, 0);
  device_->Queue(silence.data(), silence.size() / Channels);
}

double LiveAudio::Lead() {
  if (!device_->Playing()) return 0;
  const double held = std::max(0.0, resamplerIn_ - double(resamplerOut_));
  return device_->Lead() + held / device_->Rate();
}

}  // namespace live

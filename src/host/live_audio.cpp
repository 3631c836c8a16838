#include "host/live_audio.h"

#include <SDL.h>
#include <soxr.h>

#include <algorithm>

#include "machine/pc.h"

namespace host {

namespace {

constexpr int Channels = 2;
constexpr uint32_t FallbackRate = 48000;
// Device buffers of 10 ms: a whole number of milliseconds, which drivers
// that wait in milliseconds (SDL's disk writer) keep exactly.
constexpr int BuffersPerSecond = 100;
// Shortfall of the stream behind virtual time that is filled with silence.
constexpr double CoverSlackSeconds = 0.010;

}  // namespace

std::unique_ptr<LiveAudio> LiveAudio::Open(std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec preferred{};
  SDL_AudioSpec want{};
  want.freq = SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) == 0 && preferred.freq > 0 ? preferred.freq
                                                                                          : int(FallbackRate);
  want.format = AUDIO_S16SYS;
  want.channels = Channels;
  want.samples = uint16_t(want.freq / BuffersPerSecond);
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  std::unique_ptr<LiveAudio> audio(new LiveAudio(device, uint32_t(have.freq), have.samples));
  SDL_PauseAudioDevice(device, 0);
  return audio;
}

LiveAudio::LiveAudio(uint32_t device, uint32_t rate, uint32_t bufferFrames)
    : device_(device), deviceRate_(rate), deviceFrames_(bufferFrames) {}

LiveAudio::~LiveAudio() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  soxr_delete(resampler_);
}

void LiveAudio::OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) {
  if (rate != inputRate_) {
    Flush();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    resampler_ = soxr_create(double(rate), double(deviceRate_), Channels, &error, &io, &quality, nullptr);
    inputRate_ = error ? 0 : rate;
    if (error) resampler_ = nullptr;
  }
  if (resampler_) Resample(frames, frameCount);
}

// frames null: drain what the resampler still holds.
void LiveAudio::Resample(const int16_t* frames, size_t frameCount) {
  const size_t room = frameCount * deviceRate_ / std::max<uint32_t>(inputRate_, 1) + 256;
  out_.resize(room * Channels);
  for (;;) {
    size_t used = 0, made = 0;
    soxr_process(resampler_, frames, frameCount, &used, out_.data(), room, &made);
    Queue(out_.data(), made);
    if (frames) {
      frames += used * Channels;
      frameCount -= used;
      if (frameCount == 0) return;
    }
    if (used == 0 && made == 0) return;
  }
}

void LiveAudio::Flush() {
  if (!resampler_) return;
  Resample(nullptr, 0);
  soxr_delete(resampler_);
  resampler_ = nullptr;
}

void LiveAudio::Queue(const int16_t* frames, size_t frameCount) {
  if (frameCount == 0) return;
  SDL_QueueAudio(device_, frames, uint32_t(frameCount * Channels * sizeof(int16_t)));
  queuedFrames_ += frameCount;
  expectedQueued_ += uint32_t(frameCount);
}

void LiveAudio::CoverTo(uint64_t now) {
  // The stream starts with the machine, at virtual time 0.
  const uint64_t due = now * deviceRate_ / machine::PitHz;
  const uint64_t held = resampler_ ? uint64_t(soxr_delay(resampler_)) : 0;
  const uint64_t slack = uint64_t(CoverSlackSeconds * deviceRate_);
  if (queuedFrames_ + held + slack >= due) return;
  const std::vector<int16_t> silence((due - queuedFrames_ - held) * Channels, 0);
  Queue(silence.data(), silence.size() / Channels);
}

// The device takes a buffer from the queue at a time and plays it over the
// next buffer's length; between takes its position is carried on by the
// host clock, so the clock runs smoothly rather than in buffer steps.
double LiveAudio::Lead() {
  const uint32_t queued = SDL_GetQueuedAudioSize(device_) / (Channels * sizeof(int16_t));
  const Clock::time_point t = Clock::now();
  if (queued < expectedQueued_) {
    lastTake_ = t;
    if (queued == 0) ++underruns_;
  }
  expectedQueued_ = queued;
  const double held = resampler_ ? soxr_delay(resampler_) : 0;
  const double sinceTake = std::chrono::duration<double>(t - lastTake_).count() * deviceRate_;
  const double inDevice = std::max(0.0, double(deviceFrames_) - sinceTake);
  return (double(queued) + held + inDevice) / deviceRate_;
}

}  // namespace host

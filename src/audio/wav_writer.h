// The card's sound as a 16-bit stereo WAV file: at the card's own rate or
// resampled to a standard one, optionally through the board's analog low-pass.
//
//   auto wav = audio::WavWriter::Create(path, {.rate = 48000, .analogLowPass = true}, why);
//   card->SetAudioSink(wav.get());
//   ... run ...
//   card->RenderTo(pc.Now());   // hand over the last frames
//   if (!wav->Finish()) report wav->Error();
//
// The file appears under its name when Finish succeeds (files::OutputFile);
// a writer destroyed unfinished, or a failed write, leaves nothing behind.
// The header goes first, as soon as the rate is known (at once for a given
// rate, else at the first sound), so the file is valid from its first byte;
// Finish fills in the sizes. "-", a pipe or a device gets a stream: sizes of
// 0xFFFFFFFF, which streaming readers take as "until the end".
// A WAV file holds at most 4 GiB of sound: past it the writer stops and fails,
// and Finish keeps the file, whole up to there; WavHolds lets a program
// refuse a length before it starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "files/output_file.h"
#include "machine/gf1.h"

namespace audio {

struct WavOptions {
  // 0: the card's own rate at the first sound; otherwise the file's rate,
  // e.g. 44100 or 48000. Sound at another rate is resampled to it, sound at
  // the file's rate goes in unchanged.
  uint32_t rate = 0;
  bool analogLowPass = false;
  // Whether Finish may put the file in place of one of the same name.
  files::Replace replace = files::Replace::Yes;
};

// The most sound bytes a WAV file's 32-bit sizes can count.
inline constexpr uint64_t MaxWavDataBytes = 0xFFFFFFFFull - 36;
// Whether `seconds` of sound at `rate` fit in one WAV file.
bool WavHolds(double seconds, uint32_t rate);

class WavWriter : public machine::AudioSink {
 public:
  // Null, with the reason in `why`, when the file cannot be created.
  static std::unique_ptr<WavWriter> Create(const std::string& path, const WavOptions& options, std::string& why);
  ~WavWriter() override = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override;
  // Drains the resampler, completes the header and puts the file in place;
  // false on any failure, with Error() saying why and no file left. Later
  // calls do nothing and return the same.
  bool Finish();

  const std::string& Error() const { return error_; }
  bool Streaming() const { return !out_.Seekable(); }
  uint64_t FramesWritten() const { return framesWritten_; }

 private:
  explicit WavWriter(const WavOptions& options) : options_(options), stage_(options.rate, options.analogLowPass) {}
  // No sound came: the reset's rate.
  uint32_t FileRate() const { return stage_.Rate() ? stage_.Rate() : machine::Gf1RateHz(gf1::MinActiveVoices); }
  void DrainResampler();
  void Write(const int16_t* frames, size_t frameCount);
  bool WriteHeader();

  files::OutputFile out_;
  WavOptions options_;
  FixedRate stage_;
  // Buffers reused from batch to batch: the frames at the file's rate, the
  // little-endian bytes for the file (on a big-endian processor).
  std::vector<int16_t> resampled_;
  std::vector<uint8_t> bytes_;
  uint64_t framesWritten_ = 0;
  bool headerWritten_ = false;
  bool finished_ = false;
  bool full_ = false;
  std::string error_;
};

}  // namespace audio

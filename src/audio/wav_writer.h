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
//
// The bytes go out in whole chunks (1 MiB to a file, what a pipe holds to a
// stream). A producer at the file's rate may make its frames in the chunk
// itself (Room, then Wrote), and a writer thread may write one chunk while
// the next one fills, where a second core is free to do it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  // A file's chunks written by a thread of its own, while the next fills.
  bool writerThread = false;
};

// The most sound bytes a WAV file's 32-bit sizes can count.
inline constexpr uint64_t MaxWavDataBytes = 0xFFFFFFFFull - 36;
// Whether `seconds` of sound at `rate` fit in one WAV file.
bool WavHolds(double seconds, uint32_t rate);

class WavWriter : public machine::AudioSink {
 public:
  // Null, with the reason in `why`, when the file cannot be created.
  static std::unique_ptr<WavWriter> Create(const std::string& path, const WavOptions& options, std::string& why);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override;
  // Room for frames at the file's own rate (a writer created with one,
  // without the low-pass), made there by the caller: `frameCount` of them,
  // or fewer (but one at least) where the chunk has less left, `frameCount`
  // then says how many. Wrote(n) takes the first n of them, as OnAudio
  // would, without copying them.
  int16_t* Room(size_t& frameCount);
  void Wrote(size_t frameCount);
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
  // How many of `frameCount` more frames the file can take, failing past it.
  size_t Fits(size_t frameCount);
  bool WriteHeader();
  // The chunk filled so far to the file (or to the writer thread).
  void Submit();
  void WaitForWriter();
  void WriteInBackground();
  void NoteFailure();

  files::OutputFile out_;
  WavOptions options_;
  FixedRate stage_;
  // Reused from batch to batch: the frames at the file's rate.
  std::vector<int16_t> resampled_;
  // The file's next bytes as 16-bit words in the file's byte order: `filled_`
  // of `filling_`, whose size is the chunk's. With a writer thread, the
  // first `handed_` words of `writing_` are written meanwhile (0: none).
  std::vector<int16_t> filling_;
  size_t filled_ = 0;
  std::vector<int16_t> writing_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t handed_ = 0;
  bool closing_ = false;
  uint64_t framesWritten_ = 0;
  bool headerWritten_ = false;
  bool finished_ = false;
  bool full_ = false;
  std::string error_;
};

}  // namespace audio

// The card's sound as a 16-bit stereo WAV file: at the card's own rate or
// resampled to a standard one, optionally through the board's analog low-pass.
//
//   host::WavWriter wav(path, {.rate = 48000, .analogLowPass = true});
//   card->SetAudioSink(&wav);
//   ... run ...
//   card->RenderTo(pc.Now());   // hand over the last frames
//   wav.Finish();
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/resampler.h"
#include "machine/gf1.h"

namespace host {

struct WavOptions {
  // 0: the card's own rate at the first sound; otherwise the file's rate,
  // e.g. 44100 or 48000. Sound at another rate is resampled to it, sound at
  // the file's rate goes in unchanged.
  uint32_t rate = 0;
  bool analogLowPass = false;
};

class WavWriter : public machine::AudioSink {
 public:
  // Throws std::runtime_error when the file cannot be created.
  WavWriter(const std::string& path, const WavOptions& options = {});
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override;
  // Drains the resampler, completes the header and closes the file; false on
  // a write error. Later calls do nothing and return the same.
  bool Finish();

  uint32_t FileRate() const { return fileRate_; }
  uint64_t FramesWritten() const { return framesWritten_; }

 private:
  void DrainResampler();
  void Write(const int16_t* frames, size_t frameCount);
  void WriteHeader(uint32_t dataBytes);

  std::FILE* file_;
  std::string path_;
  WavOptions options_;
  uint32_t fileRate_;
  std::unique_ptr<Resampler> resampler_;
  AnalogLowPass lowPass_;
  // Buffers reused from batch to batch: the low-passed input, the resampler's
  // output, the little-endian bytes for the file.
  std::vector<int16_t> scratch_;
  std::vector<int16_t> resampled_;
  std::vector<uint8_t> bytes_;
  uint64_t framesWritten_ = 0;
  bool finished_ = false;
  bool ok_ = true;
};

}  // namespace host

#include "audio/wav_writer.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace audio {

namespace {
constexpr uint32_t HeaderBytes = 44;
constexpr uint32_t BytesPerFrame = 4;
static_assert(MaxWavDataBytes == 0xFFFFFFFFull - (HeaderBytes - 8), "the RIFF size counts all but 8 header bytes");
// A stream's sizes: not known, read to the end.
constexpr uint32_t StreamSize = 0xFFFFFFFF;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}
}  // namespace

bool WavHolds(double seconds, uint32_t rate) {
  return std::isfinite(seconds) && seconds >= 0 && seconds * rate * BytesPerFrame <= double(MaxWavDataBytes);
}

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, const WavOptions& options, std::string& why) {
  std::unique_ptr<WavWriter> wav(new WavWriter(options));
  if (!wav->out_.Open(path, why)) return nullptr;
  if (wav->stage_.Rate() && !wav->WriteHeader()) {
    why = wav->error_;
    return nullptr;
  }
  return wav;
}

void WavWriter::OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) {
  if (finished_ || frameCount == 0) return;
  resampled_.clear();
  stage_.Process(frames, frameCount, rate, resampled_);
  Write(resampled_.data(), resampled_.size() / 2);
}

void WavWriter::DrainResampler() {
  resampled_.clear();
  stage_.Drain(resampled_);
  Write(resampled_.data(), resampled_.size() / 2);
}

void WavWriter::Write(const int16_t* frames, size_t frameCount) {
  if (frameCount == 0 || full_ || !error_.empty()) return;
  if (!headerWritten_ && !WriteHeader()) return;
  size_t count = frameCount;
  // A stream's sizes say nothing, so it may go on; a file's would wrap.
  if (!Streaming()) {
    const uint64_t room = MaxWavDataBytes / BytesPerFrame - framesWritten_;
    if (frameCount > room) {
      count = size_t(room);
      full_ = true;
      error_ = "the sound passes the 4 GiB a WAV file can hold; the file holds it up to there";
    }
  }
  // A little-endian processor holds the frames in the file's byte order.
  const void* bytes = frames;
  if constexpr (std::endian::native != std::endian::little) {
    bytes_.resize(count * BytesPerFrame);
    for (size_t i = 0; i < 2 * count; ++i) Put16(&bytes_[2 * i], uint16_t(frames[i]));
    bytes = bytes_.data();
  }
  if (!out_.Write(bytes, count * BytesPerFrame) && error_.empty()) error_ = out_.Why();
  framesWritten_ += count;
}

bool WavWriter::WriteHeader() {
  const uint64_t data = framesWritten_ * BytesPerFrame;
  const uint32_t dataBytes = Streaming() ? StreamSize : uint32_t(data);
  const uint32_t riffBytes = Streaming() ? StreamSize : uint32_t(data + HeaderBytes - 8);
  uint8_t h[HeaderBytes] = {};
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, riffBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, FileRate());
  Put32(h + 28, FileRate() * BytesPerFrame);
  Put16(h + 32, BytesPerFrame);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
  const bool ok = headerWritten_ ? out_.WriteAt(0, h, HeaderBytes) : out_.Write(h, HeaderBytes);
  headerWritten_ = true;
  if (!ok && error_.empty()) error_ = out_.Why();
  return ok;
}

bool WavWriter::Finish() {
  if (finished_) return error_.empty();
  DrainResampler();
  finished_ = true;
  // A file at its 4 GiB is whole up to there and kept, and still a failure;
  // any other failure leaves nothing.
  bool kept = error_.empty() || full_;
  if (kept && (!headerWritten_ || !Streaming()) && !WriteHeader()) {
    kept = false;
    error_ = out_.Why();
  }
  std::string why;
  if (kept && !out_.Commit(why, options_.replace)) {
    kept = false;
    error_ = why;
  }
  if (!kept) out_.Discard();
  return error_.empty();
}

}  // namespace audio

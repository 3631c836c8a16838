#include "audio/wav_writer.h"

#include <algorithm>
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
// A chunk, in 16-bit words: large writes cost the kernel least; a pipe or a
// device gets what a pipe holds, so that its reader has the sound soon.
constexpr size_t FileChunkWords = (1 << 20) / 2;
constexpr size_t StreamChunkWords = (1 << 16) / 2;
constexpr size_t HeaderWords = HeaderBytes / 2;

// A 16-bit word as the file holds it: little-endian.
uint16_t InFileOrder(uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return uint16_t(v << 8 | v >> 8);
}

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
  // A file takes each chunk in one write, without stdio's copy.
  if (!wav->Streaming()) wav->out_.Unbuffered();
  wav->filling_.resize(wav->Streaming() ? StreamChunkWords : FileChunkWords);
  if (options.writerThread && !wav->Streaming()) {
    wav->writing_.resize(wav->filling_.size());
    wav->writer_ = std::thread(&WavWriter::WriteInBackground, wav.get());
  }
  if (wav->stage_.Rate()) wav->WriteHeader();
  return wav;
}

WavWriter::~WavWriter() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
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

size_t WavWriter::Fits(size_t frameCount) {
  // A stream's sizes say nothing, so it may go on; a file's would wrap.
  if (Streaming()) return frameCount;
  const uint64_t room = MaxWavDataBytes / BytesPerFrame - framesWritten_;
  if (frameCount <= room) return frameCount;
  full_ = true;
  error_ = "the sound passes the 4 GiB a WAV file can hold; the file holds it up to there";
  return size_t(room);
}

void WavWriter::Write(const int16_t* frames, size_t frameCount) {
  if (frameCount == 0 || full_ || !error_.empty()) return;
  if (!headerWritten_) WriteHeader();
  const size_t words = 2 * Fits(frameCount);
  for (size_t done = 0; done < words;) {
    const size_t n = std::min(words - done, filling_.size() - filled_);
    for (size_t i = 0; i < n; ++i) filling_[filled_ + i] = int16_t(InFileOrder(uint16_t(frames[done + i])));
    filled_ += n;
    done += n;
    if (filled_ == filling_.size()) Submit();
  }
  framesWritten_ += words / 2;
}

// At most what is left of the chunk, which goes out once it is full.
int16_t* WavWriter::Room(size_t& frameCount) {
  if (!headerWritten_) WriteHeader();
  if (filled_ + 2 > filling_.size()) Submit();
  frameCount = std::min(frameCount, (filling_.size() - filled_) / 2);
  return filling_.data() + filled_;
}

void WavWriter::Wrote(size_t frameCount) {
  if (finished_ || frameCount == 0 || full_ || !error_.empty()) return;
  const size_t words = 2 * Fits(frameCount);
  if constexpr (std::endian::native != std::endian::little)
    for (size_t i = 0; i < words; ++i) filling_[filled_ + i] = int16_t(InFileOrder(uint16_t(filling_[filled_ + i])));
  filled_ += words;
  framesWritten_ += words / 2;
  if (filled_ == filling_.size()) Submit();
}

void WavWriter::NoteFailure() {
  if (out_.Failed() && error_.empty()) error_ = out_.Why();
}

void WavWriter::Submit() {
  if (filled_ == 0) return;
  if (!writer_.joinable()) {
    out_.Write(filling_.data(), 2 * filled_);
    NoteFailure();
    filled_ = 0;
    return;
  }
  WaitForWriter();
  NoteFailure();
  writing_.swap(filling_);
  {
    const std::lock_guard lock(mutex_);
    handed_ = filled_;
  }
  filled_ = 0;
  changed_.notify_all();
}

void WavWriter::WaitForWriter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_ == 0; });
}

// Failures are the file's to remember; the next hand-over reads them.
void WavWriter::WriteInBackground() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return handed_ > 0 || closing_; });
    if (handed_ == 0) return;
    const size_t words = handed_;
    lock.unlock();
    out_.Write(writing_.data(), 2 * words);
    lock.lock();
    handed_ = 0;
    changed_.notify_all();
  }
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
  // First in the first chunk; the sizes later over it, once all is out.
  if (!headerWritten_) {
    headerWritten_ = true;
    std::memcpy(filling_.data() + filled_, h, HeaderBytes);
    filled_ += HeaderWords;
    return true;
  }
  const bool ok = out_.WriteAt(0, h, HeaderBytes);
  if (!ok && error_.empty()) error_ = out_.Why();
  return ok;
}

bool WavWriter::Finish() {
  if (finished_) return error_.empty();
  DrainResampler();
  finished_ = true;
  if (!headerWritten_) WriteHeader();
  Submit();
  if (writer_.joinable()) WaitForWriter();
  NoteFailure();
  // A file at its 4 GiB is whole up to there and kept, and still a failure;
  // any other failure leaves nothing.
  bool kept = error_.empty() || full_;
  if (kept && !Streaming() && !WriteHeader()) {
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

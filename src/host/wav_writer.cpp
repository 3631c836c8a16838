#include "host/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace host {

namespace {
constexpr uint32_t HeaderBytes = 44;
constexpr uint32_t BytesPerFrame = 4;
// The RIFF size field is 32 bits.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - (HeaderBytes - 8);
// The card hands over a few milliseconds at a time; written one by one they
// would cost a system call each.
constexpr size_t FileBufferBytes = 1 << 20;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}
}  // namespace

WavWriter::WavWriter(const std::string& path, const WavOptions& options)
    : file_(std::fopen(path.c_str(), "wb")), path_(path), options_(options), fileRate_(options.rate) {
  if (!file_) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::setvbuf(file_, nullptr, _IOFBF, FileBufferBytes);
  WriteHeader(0);
}

WavWriter::~WavWriter() { Finish(); }

void WavWriter::OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) {
  if (finished_ || frameCount == 0) return;
  const double exact = machine::Gf1ExactRate(rate);
  if (!fileRate_) fileRate_ = rate;
  const int16_t* input = frames;
  if (options_.analogLowPass) {
    scratch_.assign(frames, frames + 2 * frameCount);
    lowPass_.Process(scratch_.data(), frameCount, exact);
    input = scratch_.data();
  }
  if (rate == fileRate_) {
    // The file's own rate: the frames as the card made them, after whatever
    // a resampler still held from another rate.
    DrainResampler();
    return Write(input, frameCount);
  }
  if (!resampler_) resampler_ = std::make_unique<Resampler>(fileRate_);
  resampled_.clear();
  resampler_->Process(input, frameCount, exact, resampled_);
  Write(resampled_.data(), resampled_.size() / 2);
}

void WavWriter::DrainResampler() {
  if (!resampler_) return;
  resampled_.clear();
  resampler_->Drain(resampled_);
  Write(resampled_.data(), resampled_.size() / 2);
}

void WavWriter::Write(const int16_t* frames, size_t frameCount) {
  const uint64_t room = MaxDataBytes / BytesPerFrame - framesWritten_;
  const size_t count = size_t(std::min<uint64_t>(frameCount, room));
  if (count == 0) return;  // fwrite must not get the null data of an empty buffer
  bytes_.resize(count * BytesPerFrame);
  for (size_t i = 0; i < 2 * count; ++i) Put16(&bytes_[2 * i], uint16_t(frames[i]));
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) ok_ = false;
  framesWritten_ += count;
}

void WavWriter::WriteHeader(uint32_t dataBytes) {
  uint8_t h[HeaderBytes] = {};
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, dataBytes + HeaderBytes - 8);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, fileRate_);
  Put32(h + 28, fileRate_ * BytesPerFrame);
  Put16(h + 32, BytesPerFrame);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
  if (std::fwrite(h, 1, HeaderBytes, file_) != HeaderBytes) ok_ = false;
}

bool WavWriter::Finish() {
  if (finished_) return ok_;
  DrainResampler();
  finished_ = true;
  if (!fileRate_) fileRate_ = machine::Gf1RateHz(machine::Gf1MinVoices);  // no sound came: the reset's rate
  if (std::fseek(file_, 0, SEEK_SET) != 0) ok_ = false;
  WriteHeader(uint32_t(framesWritten_ * BytesPerFrame));
  if (std::fclose(file_) != 0) ok_ = false;
  return ok_;
}

}  // namespace host

#include "host/play_wav.h"

#include <soxr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr int Channels = 2;
constexpr uint32_t HeaderBytes = 44;

void PutLe(std::vector<uint8_t>& b, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> Header(uint32_t rate, uint32_t dataBytes) {
  std::vector<uint8_t> h;
  const auto tag = [&h](const char* t) { h.insert(h.end(), t, t + 4); };
  tag("RIFF");
  PutLe(h, 36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  PutLe(h, 16, 4);
  PutLe(h, 1, 2);  // PCM
  PutLe(h, Channels, 2);
  PutLe(h, rate, 4);
  PutLe(h, rate * Channels * 2, 4);
  PutLe(h, Channels * 2, 2);
  PutLe(h, 16, 2);
  tag("data");
  PutLe(h, dataBytes, 4);
  return h;
}

class SoxrWav : public WavOutput {
 public:
  SoxrWav(std::FILE* f, uint32_t rate) : file_(f), rate_(rate) {}
  ~SoxrWav() override {
    if (resampler_) soxr_delete(resampler_);
    if (file_) std::fclose(file_);
  }

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override {
    // At the file's own rate the frames go in as they are.
    if (rate == rate_ && !resampler_) return Write(frames, frameCount);
    if (rate != inputRate_) {
      Drain();
      const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      soxr_error_t error = nullptr;
      resampler_ = soxr_create(double(rate), double(rate_), Channels, &error, &io, &quality, nullptr);
      inputRate_ = error ? 0 : rate;
      if (error) resampler_ = nullptr;
    }
    if (resampler_) Resample(frames, frameCount);
  }

  bool Close(std::string& why) override {
    Drain();
    bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0;
    const std::vector<uint8_t> h = Header(rate_, uint32_t(dataBytes_));
    ok = ok && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) why = std::string("cannot be written: ") + std::strerror(errno);
    return ok;
  }

 private:
  void Resample(const int16_t* frames, size_t frameCount) {
    const size_t room = frameCount * rate_ / std::max<uint32_t>(inputRate_, 1) + 256;
    out_.resize(room * Channels);
    for (;;) {
      size_t used = 0, made = 0;
      soxr_process(resampler_, frames, frameCount, &used, out_.data(), room, &made);
      Write(out_.data(), made);
      if (frames) {
        frames += used * Channels;
        frameCount -= used;
        if (frameCount == 0) return;
      }
      if (used == 0 && made == 0) return;
    }
  }

  void Drain() {
    if (!resampler_) return;
    Resample(nullptr, 0);
    soxr_delete(resampler_);
    resampler_ = nullptr;
  }

  void Write(const int16_t* frames, size_t count) {
    if (count == 0 || failed_) return;
    failed_ = std::fwrite(frames, sizeof(int16_t) * Channels, count, file_) != count;
    dataBytes_ += count * Channels * sizeof(int16_t);
  }

  std::FILE* file_;
  uint32_t rate_;
  uint32_t inputRate_ = 0;
  soxr_t resampler_ = nullptr;
  std::vector<int16_t> out_;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<WavOutput> WavOutput::Open(const std::string& path, uint32_t rate, std::optional<bool> /*filter*/,
                                           std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    why = std::string("cannot be written: ") + std::strerror(errno);
    return nullptr;
  }
  const std::vector<uint8_t> h = Header(rate, 0);
  if (std::fwrite(h.data(), 1, h.size(), f) != HeaderBytes) {
    why = std::string("cannot be written: ") + std::strerror(errno);
    std::fclose(f);
    return nullptr;
  }
  return std::unique_ptr<WavOutput>(new SoxrWav(f, rate));
}

}  // namespace host

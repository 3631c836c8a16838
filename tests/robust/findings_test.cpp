// Reproducers of what the sanitizer build and the fuzzers found, fixed at
// their cause.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/wav_writer.h"

namespace {

namespace fs = std::filesystem;

// Empty batches, and batches too short for the resampler to give a frame
// yet, once handed fwrite a null buffer (undefined behaviour).
TEST(Findings, WavWriterTakesBatchesThatWriteNothing) {
  const fs::path path = fs::temp_directory_path() / ("dubla-robust-" + std::to_string(getpid()) + ".wav");
  {
    std::string why;
    const auto wav = host::WavWriter::Create(path.string(), {.rate = 48000}, why);
    ASSERT_TRUE(wav) << why;
    const int16_t frames[4] = {100, -100, 200, -200};
    wav->OnAudio(frames, 0, 44100);
    wav->OnAudio(frames, 1, 44100);
    wav->OnAudio(frames, 2, 19293);
    EXPECT_TRUE(wav->Finish());
  }
  EXPECT_GE(fs::file_size(path), 44u);
  fs::remove(path);
}

}  // namespace

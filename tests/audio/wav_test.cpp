// The WAV writer: header and data as written, resampling to a standard rate
// across the card's rate changes, and the board's low-pass.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/wav_writer.h"
#include "gus/gus.h"
#include "loaders/sample_upload.h"
#include "machine/gf1.h"
#include "support/files.h"
#include "system.h"

namespace {

namespace fs = std::filesystem;

struct Wav {
  uint32_t riffSize, rate, byteRate, dataSize;
  uint16_t format, channels, blockAlign, bits;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return samples.size() / 2; }
};

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

Wav ReadWav(const fs::path& path) {
  const std::vector<uint8_t> b = support::ReadBytes(path);
  EXPECT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  Wav w{Get32(b, 4), Get32(b, 24), Get32(b, 28), Get32(b, 40), Get16(b, 20), Get16(b, 22), Get16(b, 32), Get16(b, 34),
        {}};
  for (size_t at = 44; at + 1 < b.size(); at += 2) w.samples.push_back(int16_t(Get16(b, at)));
  return w;
}

std::unique_ptr<audio::WavWriter> OpenWav(const fs::path& path, const audio::WavOptions& options) {
  std::string why;
  std::unique_ptr<audio::WavWriter> wav = audio::WavWriter::Create(path.string(), options, why);
  EXPECT_TRUE(wav) << why;
  return wav;
}

struct WavTest : ::testing::Test {
  // One folder per test: ctest runs the tests side by side.
  support::TempFolder folder{"wav"};
  fs::path path = folder / "test.wav";
};

std::vector<int16_t> Tone(double hz, double rate, size_t frames, double amplitude = 20000) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i) {
    const auto v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    s.push_back(v);
    s.push_back(int16_t(-v));
  }
  return s;
}

double Peak(const std::vector<int16_t>& s, size_t fromFrame) {
  int peak = 0;
  for (size_t i = 2 * fromFrame; i < s.size(); i += 2) peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

// Rising zero crossings of the left side per second.
double Pitch(const std::vector<int16_t>& s, double rate) {
  double first = -1, last = -1;
  int cycles = -1;
  for (size_t i = 2; i < s.size(); i += 2) {
    const int a = s[i - 2], b = s[i];
    if (a < 0 && b >= 0) {
      const size_t frame = i / 2 - 1;  // two samples to a frame
      last = double(frame) + double(-a) / double(b - a);
      if (first < 0) first = last;
      ++cycles;
    }
  }
  return cycles * rate / (last - first);
}

TEST_F(WavTest, FileAtTheCardsRateHoldsTheFramesAsGiven) {
  const std::vector<int16_t> frames = {0, -1, 32767, -32768, 1234, -4321};
  for (const uint32_t fileRate : {0u, 44100u}) {
    {
      const auto wav = OpenWav(path, {.rate = fileRate, .analogLowPass = false});
      wav->OnAudio(frames.data(), 3, 44100);
      wav->OnAudio(frames.data(), 3, 44100);
      EXPECT_TRUE(wav->Finish());
    }
    const Wav w = ReadWav(path);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.byteRate, 44100u * 4);
    EXPECT_EQ(w.blockAlign, 4);
    EXPECT_EQ(w.dataSize, 24u);
    EXPECT_EQ(w.riffSize, 24u + 36);
    std::vector<int16_t> twice = frames;
    twice.insert(twice.end(), frames.begin(), frames.end());
    EXPECT_EQ(w.samples, twice) << fileRate;
  }
}

TEST_F(WavTest, ResamplesAcrossTheCardsRateChanges) {
  const uint32_t rate32 = machine::Gf1RateHz(32);
  struct Case {
    uint32_t fileRate;  // 0: the card's first rate
    uint32_t expectRate;
  };
  for (const Case& c : {Case{0, 44100}, Case{48000, 48000}, Case{44100, 44100}}) {
    {
      const auto wav = OpenWav(path, {.rate = c.fileRate, .analogLowPass = false});
      const auto a = Tone(440, 44100, 22050);
      const auto b = Tone(440, machine::Gf1FrameRate(32), size_t(machine::Gf1FrameRate(32) / 2));
      wav->OnAudio(a.data(), a.size() / 2, 44100);
      wav->OnAudio(b.data(), b.size() / 2, rate32);
      wav->Finish();
    }
    const Wav w = ReadWav(path);
    EXPECT_EQ(w.rate, c.expectRate);
    // One second in, one second out, and the tone keeps its pitch.
    EXPECT_NEAR(double(w.Frames()), c.expectRate, c.expectRate * 0.002) << c.fileRate;
    EXPECT_NEAR(Pitch(w.samples, c.expectRate), 440, 0.5) << c.fileRate;
  }
}

TEST_F(WavTest, SoundKeepsItsOrderWhenTheCardsRateComesBack) {
  // 44100 Hz, a quarter second at 32 voices' rate, 44100 Hz again: what the
  // resampler holds of the middle belongs before the last part, not after it.
  const double middleRate = machine::Gf1FrameRate(32);
  const auto first = Tone(1000, 44100, 4410, 10000);
  const auto middle = Tone(440, middleRate, size_t(middleRate / 4));
  const auto last = Tone(3000, 44100, 4410, 5000);
  {
    const auto wav = OpenWav(path, {.rate = 0, .analogLowPass = false});
    wav->OnAudio(first.data(), first.size() / 2, 44100);
    wav->OnAudio(middle.data(), middle.size() / 2, machine::Gf1RateHz(32));
    wav->OnAudio(last.data(), last.size() / 2, 44100);
    EXPECT_TRUE(wav->Finish());
  }
  const Wav w = ReadWav(path);
  ASSERT_EQ(w.rate, 44100u);
  const size_t middleFrames = w.Frames() - first.size() / 2 - last.size() / 2;
  EXPECT_NEAR(double(middleFrames), 44100 / 4.0, 2);
  // The card's own rate goes in as it came, at both ends.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), w.samples.begin()));
  EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), w.samples.rbegin()));
  const std::vector<int16_t> resampled(w.samples.begin() + long(first.size()), w.samples.end() - long(last.size()));
  EXPECT_NEAR(Pitch(resampled, 44100), 440, 1);
  EXPECT_GT(Peak(resampled, resampled.size() / 2 - 100), 19000) << "the middle's tone lasts to its end";
}

TEST_F(WavTest, AnalogLowPassRollsOffNearEightKilohertz) {
  struct Case {
    double hz;
    double low, high;  // expected gain
  };
  for (const Case& c : {Case{500, 0.99, 1.0}, Case{8000, 0.65, 0.78}, Case{16000, 0.35, 0.6}}) {
    {
      const auto wav = OpenWav(path, {.rate = 0, .analogLowPass = true});
      const auto tone = Tone(c.hz, 44100, 4410);
      wav->OnAudio(tone.data(), tone.size() / 2, 44100);
      wav->Finish();
    }
    const double gain = Peak(ReadWav(path).samples, 1000) / 20000;
    EXPECT_GE(gain, c.low) << c.hz;
    EXPECT_LE(gain, c.high) << c.hz;
  }
}

// Frames that fill several chunks (the first with the header), given as
// they come or made in the chunk itself in pieces that end short of a chunk's
// end, written in place or by a thread of the writer's own: the same file.
TEST_F(WavTest, ChunksMadeInPlaceOrOnAThreadHoldTheFramesAsGiven) {
  constexpr size_t Frames = 700'000;  // 2.7 MB
  std::vector<int16_t> frames(2 * Frames);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(i * 7919);
  for (const bool inPlace : {false, true}) {
    for (const bool thread : {false, true}) {
      {
        const auto wav = OpenWav(path, {.rate = 44100, .writerThread = thread});
        for (size_t done = 0; done < Frames;) {
          size_t n = std::min<size_t>(10'007, Frames - done);
          if (inPlace) {
            int16_t* at = wav->Room(n);
            std::copy_n(frames.data() + 2 * done, 2 * n, at);
            wav->Wrote(n);
          } else {
            wav->OnAudio(frames.data() + 2 * done, n, 44100);
          }
          done += n;
        }
        EXPECT_TRUE(wav->Finish()) << wav->Error();
      }
      const Wav w = ReadWav(path);
      EXPECT_EQ(w.dataSize, 4 * Frames);
      EXPECT_TRUE(w.samples == frames) << "in place " << inPlace << ", thread " << thread;
    }
  }
}

// A write the writer thread cannot make fails the file, which is not left.
TEST_F(WavTest, AWriteFailedOnTheWriterThreadLeavesNoFile) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 3 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto signal = std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<int16_t> frames(2 * 16384, 1000);
  {
    const auto wav = OpenWav(path, {.rate = 44100, .writerThread = true});
    for (int i = 0; i < 100 && wav->Error().empty(); ++i) wav->OnAudio(frames.data(), 16384, 44100);
    EXPECT_FALSE(wav->Finish());
    EXPECT_EQ(wav->Error(), "File too large");
  }
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, signal);
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(WavTest, UncreatableFileIsAClearError) {
  std::string why;
  EXPECT_FALSE(audio::WavWriter::Create((fs::path(::testing::TempDir()) / "no/such/dir/x.wav").string(), {}, why));
  EXPECT_EQ(why, "No such file or directory");
}

// A sample uploaded by the driver and started by the voice routines is heard
// in the WAV file at its pitch and level.
TEST_F(WavTest, UploadedSampleIsHeardAtItsPitchAndLevel) {
  dubla::System s;
  dubla::GusDetect(s);
  dubla::GusReset(s);
  std::vector<uint8_t> work(dubla::WorkBufferSize);
  s.load.WorkBuffer = work.data();
  dubla::Bytes cycle;
  for (int i = 0; i < 32; ++i) cycle.push_back(uint8_t(int8_t(std::lround(100 * std::sin(2 * M_PI * i / 32)))));
  s.platform.AddMemoryFile("module", cycle);
  dubla::File file;
  s.platform.FileOpen(file, "module", dubla::IoCheck::Checked);
  dubla::SampleInfo& info = s.song.SampleInfo[1];
  info.length = 32, info.loopStart = 0, info.loopEnd = 32;
  dubla::UploadModSample(s, file, 1);
  const uint32_t a = s.gus.SampleAddress[1];
  {
    const auto wav = OpenWav(path, {.rate = 48000, .analogLowPass = false});
    s.pc.gf1()->SetAudioSink(wav.get());
    dubla::GusSetPan(s, 0, 0);
    dubla::GusStartVoice(s, 0, 8, a, a, a + 32, dubla::GusPeriodToFrequency(s, 1712),
                         dubla::GusVolumeWord(64, s.song.GlobalVolume));
    s.pc.Spend(machine::PitHz);
    s.pc.gf1()->RenderTo(s.pc.Now());
    ASSERT_TRUE(wav->Finish());
  }
  const Wav w = ReadWav(path);
  const double pitch = (194 >> 1) / 512.0 * 44100 / 32;
  // From 0.1 s on: the resampler's ringing before the onset crosses zero too.
  const std::vector<int16_t> steady(w.samples.begin() + 2 * 4800, w.samples.end());
  EXPECT_NEAR(Pitch(steady, 48000), pitch, pitch * 0.005);
  // Volume word 0xFC00: 12-bit 0xFC0, a gain of (256 + 0xC0) / 512.
  EXPECT_NEAR(Peak(w.samples, 4800), 100 * 256 * 448 / 512.0, 100 * 256 * 0.02);
  EXPECT_NEAR(double(w.Frames()), 48000, 100);
}

TEST(CardRates, ExactRateBehindTheWholeHertzRate) {
  EXPECT_EQ(machine::Gf1RateHz(14), 44100u);
  EXPECT_EQ(machine::Gf1RateHz(32), 19294u);
  EXPECT_DOUBLE_EQ(machine::Gf1ExactRate(19294), 19293.75);
  EXPECT_DOUBLE_EQ(machine::Gf1ExactRate(48000), 48000);
}

}  // namespace

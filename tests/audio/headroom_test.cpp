// dubla-play's gain and limiter: peaks held below full scale, ahead of time
// and gently, the level moved by the decibels asked, and the same frames
// however the card hands them over.
#include "audio/headroom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace audio {
namespace {

constexpr uint32_t Rate = 44100;

struct Collect : machine::AudioSink {
  std::vector<int16_t> frames;
  std::vector<std::pair<size_t, uint32_t>> batches;  // frames, rate
  void OnAudio(const int16_t* f, size_t count, uint32_t rate) override {
    frames.insert(frames.end(), f, f + 2 * count);
    batches.emplace_back(count, rate);
  }
};

// Stereo wide frames: a bass line and a lead at `amplitude`, and from
// `burstAt` a burst `burstGain` times as loud (the card's mix of a module
// written too loud for it).
std::vector<float> Music(size_t frames, double amplitude, size_t burstAt = SIZE_MAX, double burstGain = 1) {
  std::vector<float> out(2 * frames);
  for (size_t k = 0; k < frames; ++k) {
    const double t = double(k) / Rate;
    const double a = amplitude * (k >= burstAt ? burstGain : 1);
    const double bass = std::sin(2 * std::numbers::pi * 55 * t), lead = std::sin(2 * std::numbers::pi * 660 * t);
    out[2 * k] = float(a * (0.7 * bass + 0.3 * lead));
    out[2 * k + 1] = float(a * (0.7 * bass - 0.3 * lead));
  }
  return out;
}

std::vector<int16_t> Through(const std::vector<float>& wide, double gainDb, size_t chunk = SIZE_MAX) {
  Collect sink;
  Headroom level(&sink, gainDb);
  for (size_t at = 0; at < wide.size() / 2; at += chunk)
    level.OnWideAudio(wide.data() + 2 * at, std::min(chunk, wide.size() / 2 - at), Rate);
  level.Finish();
  return sink.frames;
}

double RmsDb(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, s.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return 10 * std::log10(sum / double(to - from));
}

int Peak(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

TEST(Headroom, HoldsALoudMixBelowFullScaleEvenAtTheHighestGain) {
  // 4x full scale, then 16x: what the card would clip flat.
  const std::vector<float> wide = Music(2 * Rate, 4 * 32768, Rate, 4);
  const int ceiling = int(std::lround(32768 * std::pow(10, CeilingDb / 20)));
  for (double gainDb : {0.0, MaxGainDb}) {
    const std::vector<int16_t> out = Through(wide, gainDb);
    ASSERT_EQ(out.size(), wide.size());
    EXPECT_LE(Peak(out), ceiling) << gainDb;
    // Limited, not silenced: the peaks stay near the ceiling.
    EXPECT_GT(Peak(out), ceiling - ceiling / 10) << gainDb;
  }
}

TEST(Headroom, TheLimiterActsAheadOfAPeakAndLetsGoGently) {
  // Quiet enough to pass untouched, then 32 dB louder for half a second.
  const size_t burst = Rate, end = Rate + Rate / 2;
  const float louder = 40;
  std::vector<float> wide = Music(3 * Rate, 3000, burst, louder);
  for (size_t k = end; k < 3 * Rate; ++k) wide[2 * k] /= louder, wide[2 * k + 1] /= louder;
  const std::vector<int16_t> out = Through(wide, 0);
  const std::vector<int16_t> plain = Through(Music(3 * Rate, 3000), 0);
  // Before the look-ahead the sound is untouched; within it the gain is
  // already falling; the burst itself stays below the ceiling.
  const size_t lookAhead = size_t(Headroom::LookAheadSeconds * Rate);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 2 * (burst - 2 * lookAhead)),
            std::vector<int16_t>(plain.begin(), plain.begin() + 2 * (burst - 2 * lookAhead)));
  EXPECT_LT(Peak(out, 2 * (burst - lookAhead / 4), 2 * burst), Peak(plain, 2 * (burst - lookAhead / 4), 2 * burst));
  EXPECT_LE(Peak(out, 2 * burst, 2 * end), int(std::lround(32768 * std::pow(10, CeilingDb / 20))));
  // After the burst the gain comes back over the release, not at once: a
  // little below the plain level at first, back to it a second later.
  const size_t after = end + size_t(Headroom::HoldSeconds * Rate) + Rate / 100;
  const double justAfter =
      RmsDb(out, 2 * after, 2 * (after + Rate / 20)) - RmsDb(plain, 2 * after, 2 * (after + Rate / 20));
  EXPECT_LT(justAfter, -1);
  EXPECT_GT(justAfter, -15);
  EXPECT_NEAR(RmsDb(out, 2 * (end + Rate), out.size()), RmsDb(plain, 2 * (end + Rate), plain.size()), 0.05);
}

// Level of `hz` in the left side, in dB below full scale, over a whole
// number of its periods (no window needed).
double ToneDb(const std::vector<int16_t>& s, size_t from, size_t frames, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double phase = 2 * std::numbers::pi * hz * double(i) / Rate;
    re += s[2 * (from + i)] * std::cos(phase);
    im += s[2 * (from + i)] * std::sin(phase);
  }
  return 20 * std::log10(2 * std::hypot(re, im) / double(frames) / 32768);
}

// A steady bass tone too loud by 6 dB is held at one gain: it comes out at
// the ceiling, as pure as it went in. A gain that followed the waveform
// within a period would add harmonics.
TEST(Headroom, HoldsASteadyLowToneAtOneGain) {
  constexpr double Hz = 55;
  const double amplitude = 32768 * std::pow(10, (CeilingDb + 6 - DefaultLevelDb) / 20);
  std::vector<float> wide(4 * Rate);
  for (size_t k = 0; k < wide.size() / 2; ++k)
    wide[2 * k] = wide[2 * k + 1] = float(amplitude * std::sin(2 * std::numbers::pi * Hz * double(k) / Rate));
  const std::vector<int16_t> out = Through(wide, 0);
  // The last second: 55 whole periods.
  const size_t from = Rate, frames = Rate;
  EXPECT_NEAR(ToneDb(out, from, frames, Hz), CeilingDb, 0.1);
  for (int harmonic = 2; harmonic <= 9; ++harmonic)
    EXPECT_LT(ToneDb(out, from, frames, Hz * harmonic), CeilingDb - 100) << "harmonic " << harmonic;
}

// A steady level on the left and a loud burst on the right: the left side
// shows the gain, which falls and comes back frame by frame, by no more
// than 1 % of the level at a step (steps a block long would click).
TEST(Headroom, TheGainMovesSmoothly) {
  const size_t burst = Rate / 2, end = Rate;
  std::vector<float> wide(2 * 2 * Rate);
  for (size_t k = 0; k < wide.size() / 2; ++k) {
    wide[2 * k] = 20000;
    if (k >= burst && k < end)
      wide[2 * k + 1] = float(16 * 32768 * std::sin(2 * std::numbers::pi * 440 * double(k) / Rate));
  }
  const std::vector<int16_t> out = Through(wide, 0);
  const int level = out[2 * (burst / 2)];
  int lowest = level, largestStep = 0;
  for (size_t k = 1; k < out.size() / 2; ++k) {
    lowest = std::min<int>(lowest, out[2 * k]);
    largestStep = std::max(largestStep, std::abs(out[2 * k] - out[2 * (k - 1)]));
  }
  EXPECT_LT(lowest, level / 4) << "the limiter acted";
  EXPECT_LE(largestStep, level / 100);
}

TEST(Headroom, GainMovesTheLevelByTheDecibelsAsked) {
  // Well below the ceiling at every gain tried: the limiter stays out of it.
  const std::vector<float> wide = Music(Rate, 2000);
  std::vector<int16_t> unity(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) unity[i] = int16_t(std::lround(wide[i]));
  const double card = RmsDb(unity);
  for (double gainDb : {-12.0, -6.0, 0.0, 2.5, 6.0})
    EXPECT_NEAR(RmsDb(Through(wide, gainDb)) - card, DefaultLevelDb + gainDb, 0.02) << gainDb;
}

TEST(Headroom, TheSameFramesHoweverTheyArrive) {
  const std::vector<float> wide = Music(Rate / 2, 3 * 32768, Rate / 4, 3);
  const std::vector<int16_t> whole = Through(wide, 3);
  EXPECT_EQ(whole.size(), wide.size());
  for (size_t chunk : {1, 31, 33, 1000}) EXPECT_EQ(Through(wide, 3, chunk), whole) << chunk;
}

TEST(Headroom, ARateChangeHandsOnTheOldRatesFramesFirst) {
  Collect sink;
  Headroom level(&sink);
  const std::vector<float> wide = Music(1000, 1000);
  level.OnWideAudio(wide.data(), 1000, 44100);
  level.OnWideAudio(wide.data(), 500, 19294);
  level.Finish();
  size_t at44 = 0, at19 = 0;
  bool rateChanged = false;
  for (const auto& [count, rate] : sink.batches) {
    (rate == 44100 ? at44 : at19) += count;
    if (rate == 19294) rateChanged = true;
    EXPECT_FALSE(rate == 44100 && rateChanged);
  }
  EXPECT_EQ(at44, 1000u);
  EXPECT_EQ(at19, 500u);
}

TEST(Headroom, BothFormsOfTheBlockLoopsGiveTheSame) {
  // Halves, the ends of the 16-bit range and beyond, both signs.
  const std::vector<float> values = {0,       0.5f,  -0.5f,   1.5f,   -2.5f,    32767.4f, 32767.5f, -32768.5f,
                                     40000.f, -1e6f, 123.25f, -0.49f, 29204.6f, -7.75f,   1e-3f,    -32769};
  std::vector<float> block(2 * Headroom::BlockFrames);
  for (size_t i = 0; i < block.size(); ++i) block[i] = values[(i * 7) % values.size()] * (i % 3 ? 1.0f : -1.0f);
  EXPECT_EQ(BlockPeak(block.data()), BlockPeakPortable(block.data()));
  EXPECT_EQ(BlockPeak(block.data()), 1e6f);
  for (const auto& [from, step] : {std::pair<float, float>{1, 0}, {0.5f, 0.01f}, {2.25f, -0.03f}, {0.1f, 1e-4f}}) {
    std::vector<int16_t> chosen(block.size()), portable(block.size());
    ScaleBlock(block.data(), chosen.data(), from, step);
    ScaleBlockPortable(block.data(), portable.data(), from, step);
    EXPECT_EQ(chosen, portable) << from << " " << step;
  }
  std::vector<int16_t> unity(block.size());
  ScaleBlock(block.data(), unity.data(), 1, 0);
  EXPECT_EQ(unity[7], 0);  // halves to even
  EXPECT_EQ(unity[5], 2);
  EXPECT_EQ(unity[12], 2);
  EXPECT_EQ(unity[3], -32767);  // to the nearest
  EXPECT_EQ(unity[1], -32768);  // held within 16 bits
  EXPECT_EQ(unity[8], 32767);
}

TEST(Headroom, GainIsHeldWithinItsRange) {
  Headroom level(nullptr);
  level.SetGainDb(100);
  EXPECT_EQ(level.GainDb(), MaxGainDb);
  level.SetGainDb(-100);
  EXPECT_EQ(level.GainDb(), MinGainDb);
}

}  // namespace
}  // namespace audio

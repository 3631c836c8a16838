// The polyphase filter that takes the card's rates to 44.1 kHz and its
// multiples: which ratios it takes, its response, its timing, and that the
// way the input arrives changes nothing.
#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/polyphase.h"
#include "machine/cpu_features.h"
#include "machine/gf1.h"

namespace {

using host::Polyphase;

std::vector<int16_t> Tone(double hz, double rate, size_t frames, double amplitude = 30000) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < frames; ++i)
    s[2 * i] = s[2 * i + 1] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
  return s;
}

// Level of `hz` in the left side, relative to full scale, in dB, over a
// Blackman-Harris window (sidelobes below -92 dB).
double LevelDb(const std::vector<int16_t>& s, size_t from, size_t frames, double hz, double rate) {
  double re = 0, im = 0, gain = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double x = 2 * std::numbers::pi * double(i) / double(frames - 1);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    const double v = s[2 * (from + i)] * w;
    re += v * std::cos(2 * std::numbers::pi * hz * double(i) / rate);
    im += v * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
    gain += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / gain / 32768);
}

std::vector<int16_t> Convert(Polyphase::Ratio ratio, const std::vector<int16_t>& in, size_t chunk) {
  Polyphase p(ratio);
  std::vector<int16_t> out;
  for (size_t at = 0; at < in.size() / 2; at += chunk)
    p.Process(in.data() + 2 * at, std::min(chunk, in.size() / 2 - at), out);
  p.Drain(out);
  return out;
}

TEST(Polyphase, TakesTheCardsRatesUpwardToWholeMultiplesOf44100) {
  struct Case {
    int voices;
    double output;
    int up, down;
  };
  for (const Case& c : {Case{16, 44100, 8, 7}, Case{32, 44100, 16, 7}, Case{15, 44100, 15, 14}, Case{14, 44100, 1, 1},
                        Case{20, 88200, 20, 7}, Case{16, 48000, 0, 0}, Case{14, 22050, 0, 0}, Case{14, 44101, 0, 0}}) {
    const Polyphase::Ratio r = Polyphase::RatioFor(machine::Gf1FrameRate(c.voices), c.output);
    EXPECT_EQ(r.up, c.up) << c.voices << " " << c.output;
    EXPECT_EQ(r.down, c.down) << c.voices << " " << c.output;
  }
}

// A tone in the passband keeps its level; its image, which a bad filter
// folds back under the output's Nyquist frequency, is 100 dB down.
TEST(Polyphase, PassesTheBandAndRejectsItsImages) {
  for (const int voices : {16, 32, 15}) {
    const double in = machine::Gf1FrameRate(voices), out = 44100;
    const Polyphase::Ratio ratio = Polyphase::RatioFor(in, out);
    for (const double fraction : {0.1, 0.3, 0.42}) {
      const double hz = fraction * in;
      const std::vector<int16_t> y = Convert(ratio, Tone(hz, in, size_t(in)), 4096);
      const double image = out - (in - hz);  // in - hz folded at 44.1 kHz
      const double tone = LevelDb(Tone(hz, in, 16384), 1000, 8192, hz, in);
      EXPECT_NEAR(LevelDb(y, 2000, 16384, hz, out), tone, 0.01) << voices << " " << hz;
      EXPECT_LT(LevelDb(y, 2000, 16384, image, out), tone - 98) << voices << " " << hz;
    }
  }
}

TEST(Polyphase, KeepsTimeAndLength) {
  const Polyphase::Ratio ratio{8, 7};
  std::vector<int16_t> in(2 * 7001, 0);
  in[2 * 3500] = in[2 * 3500 + 1] = 20000;  // an impulse at frame 3500
  const std::vector<int16_t> out = Convert(ratio, in, 512);
  EXPECT_EQ(out.size() / 2, (7001 * 8 + 3) / 7);
  size_t peak = 0;
  for (size_t i = 0; i < out.size() / 2; ++i)
    if (out[2 * i] > out[2 * peak]) peak = i;
  EXPECT_EQ(peak, 4000u);  // 3500 * 8 / 7
}

TEST(Polyphase, TheWayTheInputArrivesChangesNothing) {
  const std::vector<int16_t> in = Tone(3000, 38587.5, 20000);
  const std::vector<int16_t> whole = Convert({8, 7}, in, in.size());
  for (const size_t chunk : {1, 7, 1000, 9000}) EXPECT_EQ(Convert({8, 7}, in, chunk), whole) << chunk;
}

TEST(Polyphase, EveryFormOfTheSumAgrees) {
  if (!machine::HaveAvx2Fma()) GTEST_SKIP() << "only the plain C++ form in this build or on this processor";
  std::vector<float> c(2 * host::PolyphaseTaps), x(2 * host::PolyphaseTaps);
  uint32_t seed = 11;
  const auto next = [&] { return float(int32_t(seed = seed * 1103515245u + 12345u) >> 8) / float(1 << 23); };
  for (int round = 0; round < 1000; ++round) {
    for (float& v : c) v = next() * 0.05f;
    for (float& v : x) v = std::round(next() * 32768);
    int16_t a[2], b[2];
    host::PolyphaseDot(c.data(), x.data(), a);
    host::PolyphaseDotPortable(c.data(), x.data(), b);
    ASSERT_EQ(a[0], b[0]) << round;
    ASSERT_EQ(a[1], b[1]) << round;
  }
}

// Each product goes into its running sum fused, as the eight-lane form does
// it: rounded first, 2^20 + 2.515625 would become 2^20 + 2.5, and the sum 2.
TEST(Polyphase, BothFormsFuseEachProductIntoItsSum) {
  std::vector<float> c(2 * host::PolyphaseTaps, 0.0f), x(2 * host::PolyphaseTaps, 0.0f);
  c[0] = 32, x[0] = -32768;
  c[16] = 0x1.9999dap+17f, x[16] = 5;  // 209715.703125 * 5 = 2^20 + 2.515625
  int16_t chosen[2], portable[2];
  host::PolyphaseDot(c.data(), x.data(), chosen);
  host::PolyphaseDotPortable(c.data(), x.data(), portable);
  EXPECT_EQ(chosen[0], 3);
  EXPECT_EQ(portable[0], 3);
}

// One tap of weight one: the sum is the frame itself, rounded to nearest with
// ties to even and saturated, in either form.
TEST(Polyphase, BothFormsRoundTiesToEvenAndSaturate) {
  struct Case {
    float sum;
    int16_t sample;
  };
  const Case cases[] = {{2.5f, 2},        {3.5f, 4},           {-2.5f, -2},       {-0.5f, 0},
                        {0.49999997f, 0}, {1234.75f, 1235},    {32767.4f, 32767}, {32767.5f, 32767},
                        {40000, 32767},   {-32768.5f, -32768}, {-40000, -32768}};
  std::vector<float> c(2 * host::PolyphaseTaps, 0.0f), x(2 * host::PolyphaseTaps, 0.0f);
  c[100] = c[101] = 1;
  for (const Case& k : cases) {
    x[100] = x[101] = k.sum;
    int16_t chosen[2], portable[2];
    host::PolyphaseDot(c.data(), x.data(), chosen);
    host::PolyphaseDotPortable(c.data(), x.data(), portable);
    EXPECT_EQ(chosen[0], k.sample) << k.sum;
    EXPECT_EQ(chosen[1], k.sample) << k.sum;
    EXPECT_EQ(portable[0], k.sample) << k.sum;
    EXPECT_EQ(portable[1], k.sample) << k.sum;
  }
}

}  // namespace

// The conversion from the card's rates: the response of both its paths, and
// of the polyphase filter that takes them to 44.1 kHz and its multiples,
// which ratios it takes, its timing, and that the way the input arrives
// changes nothing.
#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "audio/polyphase.h"
#include "machine/gf1.h"

namespace {

using audio::Polyphase;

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

std::vector<int16_t> Resample(double in, double out, const std::vector<int16_t>& frames, size_t chunk) {
  audio::Resampler r(out);
  std::vector<int16_t> y;
  for (size_t at = 0; at < frames.size() / 2; at += chunk)
    r.Process(frames.data() + 2 * at, std::min(chunk, frames.size() / 2 - at), in, y);
  r.Drain(y);
  return y;
}

// A tone in the passband keeps its level; its image, which a bad filter
// folds back under the output's Nyquist frequency, is 100 dB down. The
// card's rates to 44.1 kHz take the polyphase filter, to 48 kHz (a sound
// device's usual rate) libsoxr.
TEST(Resampler, PassesTheBandAndRejectsItsImages) {
  struct Case {
    int voices;
    double out;
    std::vector<double> hz;
  };
  const auto fractions = [](int voices) {
    const double in = machine::Gf1FrameRate(voices);
    return std::vector<double>{0.1 * in, 0.3 * in, 0.42 * in};
  };
  const Case cases[] = {
      {16, 44100, fractions(16)}, {32, 44100, fractions(32)}, {15, 44100, fractions(15)},
      {14, 48000, {5000, 18000}}, {16, 48000, fractions(16)}, {32, 48000, fractions(32)},
  };
  for (const Case& c : cases) {
    const double in = machine::Gf1FrameRate(c.voices);
    for (const double hz : c.hz) {
      const std::vector<int16_t> y = Resample(in, c.out, Tone(hz, in, size_t(in)), 4096);
      double image = in - hz;                        // folded at the input's Nyquist frequency
      if (image > c.out / 2) image = c.out - image;  // and at the output's
      const double tone = LevelDb(Tone(hz, in, 16384), 1000, 8192, hz, in);
      EXPECT_NEAR(LevelDb(y, 2000, 16384, hz, c.out), tone, 0.01) << c.voices << " " << c.out << " " << hz;
      EXPECT_LT(LevelDb(y, 2000, 16384, image, c.out), tone - 100) << c.voices << " " << c.out << " " << hz;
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

// The coefficients doubled and the channels interleaved, as a run also
// holds them.
void SideBySide(const float* c, size_t taps, float* pairs, const float* left, const float* right, size_t frames,
                float* both) {
  for (size_t i = 0; i < taps; ++i) pairs[2 * i] = pairs[2 * i + 1] = c[i];
  for (size_t i = 0; i < frames; ++i) both[2 * i] = left[i], both[2 * i + 1] = right[i];
}

// One phase of PolyphaseTaps coefficients and a window of as many frames a
// side: a single output frame.
struct OneFrame {
  alignas(64) float c[audio::PolyphaseTaps] = {};
  float left[audio::PolyphaseTaps] = {}, right[audio::PolyphaseTaps] = {};
  alignas(64) float pairs[2 * audio::PolyphaseTaps];
  float both[2 * audio::PolyphaseTaps];
  audio::PolyphaseRun Run() {
    SideBySide(c, audio::PolyphaseTaps, pairs, left, right, audio::PolyphaseTaps, both);
    return {c, pairs, left, right, both, 1, 1, 0};
  }
};

// Runs of every length around the wide forms' blocks (four and eight frames)
// and a few around the sixteen-lane form's spans (two periods), through every phase of 8 / 7 and 20 / 7, with random
// coefficients and frames: every form this processor runs against the plain C++ one.
TEST(Polyphase, EveryFormOfTheSumAgrees) {
  const std::vector<audio::PolyphaseForm> forms = audio::PolyphaseForms();
  if (forms.size() == 1) GTEST_SKIP() << "only the plain C++ form in this build or on this processor";
  uint32_t seed = 11;
  const auto next = [&] { return float(int32_t(seed = seed * 1103515245u + 12345u) >> 8) / float(1 << 23); };
  for (const Polyphase::Ratio ratio : {Polyphase::Ratio{8, 7}, Polyphase::Ratio{20, 7}}) {
    const auto up = uint32_t(ratio.up), down = uint32_t(ratio.down);
    alignas(64) float c[20 * audio::PolyphaseTaps];  // on 64-byte boundaries, as the resampler holds them
    alignas(64) float pairs[2 * std::size(c)];
    std::vector<float> left(audio::PolyphaseTaps + 256), right(left.size()), both(2 * left.size());
    for (int round = 0; round < 40; ++round) {
      for (float& v : c) v = next() * 0.05f;
      for (float& v : left) v = std::round(next() * 32768);
      for (float& v : right) v = std::round(next() * 32768);
      SideBySide(c, std::size(c), pairs, left.data(), right.data(), left.size(), both.data());
      std::vector<size_t> lengths(25);
      std::iota(lengths.begin(), lengths.end(), 1);
      lengths.insert(lengths.end(), {31, 32, 33, 79, 80, 81, 167, 200});
      for (const size_t frames : lengths) {
        const audio::PolyphaseRun run{c,  pairs, left.data() + 3,     right.data() + 3, both.data() + 6,
                                      up, down,  uint32_t(round) % up};
        std::vector<int16_t> portable(2 * frames);
        audio::PolyphaseSumsPortable(run, frames, portable.data());
        for (const audio::PolyphaseForm& form : forms) {
          std::vector<int16_t> made(2 * frames + 2, 7);  // and not a sample past the run
          form.sums(run, frames, made.data());
          ASSERT_EQ(std::vector<int16_t>(made.begin(), made.end() - 2), portable)
              << form.name << " " << ratio.up << " " << round << " " << frames;
          ASSERT_EQ(made[2 * frames], 7) << form.name << " " << frames;
          ASSERT_EQ(made[2 * frames + 1], 7) << form.name << " " << frames;
        }
      }
    }
  }
}

// Each product goes into its running sum fused, as the wide forms do it:
// rounded first, 2^20 + 2.515625 would become 2^20 + 2.5, and the sum 2.
TEST(Polyphase, EveryFormFusesEachProductIntoItsSum) {
  OneFrame one;
  one.c[0] = 32, one.left[0] = -32768;
  one.c[8] = 0x1.9999dap+17f, one.left[8] = 5;  // 209715.703125 * 5 = 2^20 + 2.515625
  for (const audio::PolyphaseForm& form : audio::PolyphaseForms()) {
    int16_t made[2];
    form.sums(one.Run(), 1, made);
    EXPECT_EQ(made[0], 3) << form.name;
  }
}

// One tap of weight one: the sum is the frame itself, rounded to nearest with
// ties to even and saturated, in every form.
TEST(Polyphase, EveryFormRoundsTiesToEvenAndSaturates) {
  struct Case {
    float sum;
    int16_t sample;
  };
  const Case cases[] = {{2.5f, 2},        {3.5f, 4},           {-2.5f, -2},       {-0.5f, 0},
                        {0.49999997f, 0}, {1234.75f, 1235},    {32767.4f, 32767}, {32767.5f, 32767},
                        {40000, 32767},   {-32768.5f, -32768}, {-40000, -32768},  {3e9f, 32767}};
  OneFrame one;
  one.c[50] = 1;
  for (const audio::PolyphaseForm& form : audio::PolyphaseForms())
    for (const Case& k : cases) {
      one.left[50] = one.right[50] = k.sum;
      int16_t made[2];
      form.sums(one.Run(), 1, made);
      EXPECT_EQ(made[0], k.sample) << form.name << " " << k.sum;
      EXPECT_EQ(made[1], k.sample) << form.name << " " << k.sum;
    }
}

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Against the library's fused multiply-add (exact however it is made): where
// the double sum falls on a midpoint between floats it rounded away from the
// exact sum, next to infinities, NaNs, zeros, subnormals and the largest
// floats, and over random bit patterns.
TEST(Polyphase, OddRoundingFusesAsOneRounding) {
  const float midpoint = std::ldexp(6990507.0f, -23);  // x 3 = 2.5 + 2^-23, halfway between floats
  const float tiny = std::ldexp(1.0f, -60);
  struct Case {
    float a, b, c;
  } cases[] = {{midpoint, 3, tiny}, {midpoint, 3, -tiny}, {midpoint, -3, tiny}, {-midpoint, -3, -tiny}};
  for (const Case& k : cases)
    EXPECT_EQ(Bits(audio::FusedMultiplyAddByOddRounding(k.a, k.b, k.c)), Bits(std::fma(k.a, k.b, k.c)))
        << k.a << " " << k.b << " " << k.c;
  EXPECT_NE(Bits(float(double(midpoint) * 3 + tiny)), Bits(std::fma(midpoint, 3.0f, tiny)));  // the double rounding
  const uint32_t special[] = {0,          0x80000000, 1,          0x807fffff, 0x00800000, 0x7f7fffff,
                              0xff7fffff, 0x7f800000, 0xff800000, 0x7fc00000, 0x3f800000, 0x3f800001,
                              0x3f7fffff, 0x33800000, 0x5f800000, 0x1f800000, 0xb3800000, 0x0b800000};
  const auto same = [](float a, float b, float c) {
    const float emulated = audio::FusedMultiplyAddByOddRounding(a, b, c), fused = std::fma(a, b, c);
    return std::isnan(fused) ? std::isnan(emulated) : Bits(emulated) == Bits(fused);
  };
  for (const uint32_t a : special)
    for (const uint32_t b : special)
      for (const uint32_t c : special)
        ASSERT_TRUE(same(std::bit_cast<float>(a), std::bit_cast<float>(b), std::bit_cast<float>(c)))
            << std::hex << a << " " << b << " " << c;
  uint64_t seed = 5;
  const auto next = [&] { return std::bit_cast<float>(uint32_t((seed = seed * 6364136223846793005u + 1) >> 32)); };
  for (int i = 0; i < 200000; ++i) {
    const float a = next(), b = next(), c = next();
    ASSERT_TRUE(same(a, b, c)) << std::hexfloat << a << " " << b << " " << c;
  }
}

}  // namespace

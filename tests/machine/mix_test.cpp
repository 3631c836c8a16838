// The card's mixing loop: every form this build has for this processor and
// the plain C++ one must make the same sums to the last bit, wherever the run
// starts and however long it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/cpu_features.h"
#include "machine/gf1_mix.h"

namespace {

using machine::MixRun;

constexpr uint32_t MemoryBytes = 1u << 18;

std::vector<int8_t> Memory() {
  std::vector<int8_t> m(MemoryBytes + machine::MixMemoryPadding);
  uint32_t seed = 7;
  for (auto& b : m) b = int8_t((seed = seed * 1103515245u + 12345u) >> 24);
  for (uint32_t i = 0; i < machine::MixMemoryPadding; ++i) m[MemoryBytes + i] = m[i];
  return m;
}

TEST(MixKernel, EveryFormMakesTheSameSums) {
  const std::vector<machine::MixForm> forms = machine::EightBitMixForms();
  if (forms.size() == 1) GTEST_SKIP() << "only the plain C++ form in this build or on this processor";
  const std::vector<int8_t> memory = Memory();
  struct Case {
    bool wide;
    uint32_t position, step;
    int frames;
  };
  const uint32_t end = (MemoryBytes - 5) << 9;  // a few bytes before the memory wraps
  std::vector<Case> cases = {
      {false, 1000 << 9, 1543, 37},   {false, 5000 << 9, 0u - 300, 64},  // backward
      {false, end + 17, 511, 40},     {false, 0xFFFFFFF0u, 4096, 33},    // past the mask and 2^32
      {false, 12345, 0, 16},          {false, end + 511, 1024, 40},     {false, end + 3, 1025, 40},
      {false, 0xFFFFF000u, 1000, 24}, {false, 0xFFFF8000u, 2048, 40},   {false, (MemoryBytes - 60) << 9, 2048, 48},
      {false, 1000 << 9, 2560, 48},   {true, 1000 << 9, 700, 21},       {true, end, 1023, 30},
  };
  // Every tail after whole groups of eight and of sixteen: within one load,
  // at the widest step one load holds (from the largest fraction), gathered.
  for (int frames = 0; frames < 32; ++frames)
    for (const uint32_t step : {97u, 2048u, 4096u}) cases.push_back({false, (1000 << 9) + 511, step, frames});
  for (const Case& c : cases) {
    const MixRun run{c.wide,       memory.data(), MemoryBytes - 1, c.position, c.step,
                     4096.0 * 256, 1234.0 * 256,  nullptr,         nullptr,    c.frames};
    std::vector<double> portable(2 * 128, 3.0);
    MixRun b = run;
    b.left = portable.data(), b.right = portable.data() + 128;
    machine::MixVoiceRunPortable(b);
    EXPECT_EQ(portable[0] != 3.0, c.frames > 0);
    // 16-bit runs have the chosen form only, 8-bit ones every form here.
    const std::vector<machine::MixForm> tried =
        c.wide ? std::vector<machine::MixForm>{{"chosen", machine::MixVoiceRun}} : forms;
    for (const machine::MixForm& form : tried) {
      std::vector<double> sums(2 * 128, 3.0);
      MixRun a = run;
      a.left = sums.data(), a.right = sums.data() + 128;
      form.run(a);
      EXPECT_EQ(sums, portable) << form.name << " " << c.position << " " << c.step << " " << c.frames;
    }
  }
}

}  // namespace

namespace {

TEST(MixKernel, BothFormsOfTheClipAndOfTheWideMixMakeTheSameFrames) {
  const double unit = 0x1p33;  // one step of the 16-bit output
  const std::vector<double> sums = {0,
                                    -1,
                                    1,
                                    unit,
                                    -unit,
                                    unit - 1,
                                    -unit - 1,
                                    5 * unit,
                                    -7.5 * unit,
                                    32767 * unit,
                                    32768 * unit,
                                    -32768 * unit,
                                    -32769 * unit,
                                    0x1p52,
                                    -0x1p52,
                                    123456789,
                                    -987654321,
                                    42 * unit + 1};
  // Each form takes the sums: it leaves zeros, and nothing past the frames.
  struct Sides {
    std::vector<double> left, right;
    bool Taken(int frames) const {
      const std::vector<double> zeros(size_t(frames), 0.0);
      return std::equal(zeros.begin(), zeros.end(), left.begin()) &&
             std::equal(zeros.begin(), zeros.end(), right.begin()) && left[size_t(frames)] == 7 &&
             right[size_t(frames)] == 7;
    }
  };
  for (const int frames : {1, 2, 3, 4, 5, 7, 9, 18}) {
    Sides sides{{sums.begin(), sums.begin() + frames}, {sums.rbegin(), sums.rbegin() + frames}};
    sides.left.push_back(7), sides.right.push_back(7);  // the frame behind each side, not taken
    Sides a = sides, b = sides, c = sides, d = sides;
    std::vector<int16_t> chosen(2 * size_t(frames)), portable(2 * size_t(frames));
    machine::ClipMix(a.left.data(), a.right.data(), chosen.data(), frames);
    machine::ClipMixPortable(b.left.data(), b.right.data(), portable.data(), frames);
    EXPECT_EQ(chosen, portable) << frames;
    std::vector<float> wide(2 * size_t(frames)), widePortable(2 * size_t(frames));
    machine::WideMix(c.left.data(), c.right.data(), wide.data(), frames);
    machine::WideMixPortable(d.left.data(), d.right.data(), widePortable.data(), frames);
    EXPECT_EQ(wide, widePortable) << frames;
    for (const Sides* taken : {&a, &b, &c, &d}) EXPECT_TRUE(taken->Taken(frames)) << frames;
  }
  std::vector<int16_t> out(2);
  double one[] = {-unit - 1, 0}, two[] = {32768 * unit, 0};
  machine::ClipMix(one, two, out.data(), 1);
  EXPECT_EQ(out, (std::vector<int16_t>{-2, 32767}));  // floor, and clipped
  double three[] = {-unit - 1, 0}, four[] = {32768 * unit, 0};
  std::vector<float> wide(2);
  machine::WideMix(three, four, wide.data(), 1);
  EXPECT_EQ(wide, (std::vector<float>{-1, 32768}));  // neither floored nor clipped
}

}  // namespace

// The card's mixing loop: voice-frames per second, on one core; and the hot
// loops' chosen forms next to their plain C++ ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "audio/polyphase.h"
#include "machine/gf1.h"
#include "machine/gf1_mix.h"
#include "machine/pc.h"

namespace {

constexpr uint16_t Base = 0x240;
constexpr int Voices = 32;
constexpr int BlockFrames = machine::Gf1::BlockFrames;

void Reg8(machine::Gf1& card, uint8_t reg, uint8_t value) {
  card.Out8(Base + 0x103, reg, 0);
  card.Out8(Base + 0x105, value, 0);
}
void Reg16(machine::Gf1& card, uint8_t reg, uint16_t value) {
  card.Out8(Base + 0x103, reg, 0);
  card.Out16(Base + 0x104, value, 0);
}
void Address(machine::Gf1& card, uint8_t highReg, uint32_t address) {
  Reg16(card, highReg, uint16_t((address >> 7) & 0x1FFF));
  Reg16(card, uint8_t(highReg + 1), uint16_t((address & 0x7F) << 9));
}

// 32 active voices, the first `sounding` of them looping over different
// samples, pitches, volumes and pans.
void StartVoices(machine::Gf1& card, int sounding = Voices) {
  Reg8(card, 0x4C, 0x07);
  card.Out8(Base, 0x09, 0);
  Reg8(card, 0x0E, 0xC0 | (Voices - 1));
  Reg8(card, 0x44, 0);
  for (uint32_t a = 0; a < 65536; ++a) {
    Reg16(card, 0x43, uint16_t(a));
    card.Out8(Base + 0x107, uint8_t(std::lround(100 * std::sin(a * 0.05))), 0);
  }
  for (int v = 0; v < sounding; ++v) {
    card.Out8(Base + 0x102, uint8_t(v), 0);
    const uint32_t start = uint32_t(v) * 2000;
    Address(card, 0x0A, start);
    Address(card, 0x02, start + 100);
    Address(card, 0x04, start + 1900);
    Reg16(card, 0x01, uint16_t(300 + v * 97));
    Reg16(card, 0x09, uint16_t(0xC000 + v * 0x100));
    Reg8(card, 0x0C, uint8_t(v % 16));
    Reg8(card, 0x0D, 0x02);
    Reg8(card, 0x00, 0x08);
  }
}

void BM_MixVoice(benchmark::State& state) {
  machine::Gf1 card(machine::Gf1Config{});
  StartVoices(card);
  std::array<machine::Gf1::Voice, Voices> voices;
  for (int v = 0; v < Voices; ++v) voices[size_t(v)] = card.VoiceState(v);
  std::vector<double> mix(2 * machine::Gf1::MixStride);
  for (auto _ : state) {
    for (auto& voice : voices) card.MixVoice(voice, mix.data(), BlockFrames);
    benchmark::DoNotOptimize(mix.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Voices * BlockFrames);
  state.counters["voice_frames_per_s"] =
      benchmark::Counter(double(state.iterations()) * Voices * BlockFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixVoice);

struct NullSink : machine::AudioSink {
  void OnAudio(const int16_t* frames, size_t, uint32_t) override { benchmark::DoNotOptimize(frames); }
};

// The whole card: mixing, clipping and hand-over, one second of output per
// iteration, with 4 to 32 sounding voices.
void BM_CardSecond(benchmark::State& state) {
  const int sounding = int(state.range(0));
  machine::Gf1 card(machine::Gf1Config{});
  NullSink sink;
  card.SetAudioSink(&sink);
  StartVoices(card, sounding);
  uint64_t now = 0;
  for (auto _ : state) {
    now += machine::PitHz;
    card.RenderTo(now);
  }
  state.counters["voice_frames_per_s"] =
      benchmark::Counter(double(card.FramesMade()) * sounding, benchmark::Counter::kIsRate);
  state.counters["realtime_factor"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CardSecond)->Unit(benchmark::kMillisecond)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

// The kernels alone: argument 0 the form chosen for this build and processor,
// 1 the plain C++ one (the same where the build has no other).
void MixRunLoop(benchmark::State& state, bool wide, void (*form)(const machine::MixRun&)) {
  constexpr uint32_t Bytes = 1u << 18;
  std::vector<int8_t> memory(Bytes + machine::MixMemoryPadding);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = int8_t(i * 37 % 200 - 100);
  std::vector<double> mix(2 * (BlockFrames + machine::MixRunSlack + 1));
  double* left = mix.data();
  double* right = left + mix.size() / 2;
  // A step of about 0.7 samples a frame, as a note above the card's rate.
  const machine::MixRun run{wide, memory.data(), Bytes - 1, 1000u << 9, 360, 4096.0, 1234.0, left, right, BlockFrames};
  for (auto _ : state) {
    form(run);
    benchmark::DoNotOptimize(mix.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BlockFrames);
}

void BM_MixRun(benchmark::State& state, bool wide) {
  MixRunLoop(state, wide, state.range(0) != 0 ? machine::MixVoiceRunPortable : machine::MixVoiceRun);
}
BENCHMARK_CAPTURE(BM_MixRun, eight_bit, false)->ArgName("portable")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_MixRun, sixteen_bit, true)->ArgName("portable")->Arg(0)->Arg(1);

// The eight-wide AVX2 form of the 8-bit run, where the processor has a wider
// one that is chosen before it.
void BM_MixRunAvx2(benchmark::State& state) {
  const std::vector<machine::MixForm> forms = machine::EightBitMixForms();
  const auto avx2 = std::find_if(forms.begin() + 1, forms.end(),
                                 [](const machine::MixForm& f) { return f.name == std::string_view("avx2"); });
  if (avx2 == forms.end()) return state.SkipWithError("no AVX2 form beside a wider one here");
  MixRunLoop(state, false, avx2->run);
}
BENCHMARK(BM_MixRunAvx2);

void BM_ClipMix(benchmark::State& state) {
  const bool portable = state.range(0) != 0;
  std::vector<double> left(BlockFrames + 1), right(BlockFrames + 1);
  for (int k = 0; k < BlockFrames; ++k)
    left[size_t(k)] = right[size_t(BlockFrames - k)] = (k * 7919 % 90001 - 45000) * 0x1p33;
  std::vector<int16_t> out(2 * BlockFrames);
  // The clip takes the sums, so from the second round on it clips zeros: in
  // the same time, having no branches.
  for (auto _ : state) {
    (portable ? machine::ClipMixPortable : machine::ClipMix)(left.data(), right.data(), out.data(), BlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BlockFrames);
}
BENCHMARK(BM_ClipMix)->ArgName("portable")->Arg(0)->Arg(1);

// The resampler's sums for a 16-voice song to 44.1 kHz (8 / 7), a block of
// output frames a call: by the chosen form or plain C++ (portable:1).
void PolyphaseSumsBench(benchmark::State& state, audio::PolyphaseForm form) {
  constexpr uint32_t Up = 8, Down = 7;
  constexpr int Frames = 256;
  alignas(64) float c[Up * audio::PolyphaseTaps];
  alignas(64) float pairs[2 * std::size(c)];
  for (size_t i = 0; i < std::size(c); ++i) pairs[2 * i] = pairs[2 * i + 1] = c[i] = float(std::sin(double(i))) * 0.01f;
  std::vector<float> left(audio::PolyphaseTaps + Frames), right(left.size()), both(2 * left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    both[2 * i] = left[i] = float(int(i * 7919 % 60001) - 30000);
    both[2 * i + 1] = right[i] = float(int(i * 4793 % 60001) - 30000);
  }
  const audio::PolyphaseRun run{c, pairs, left.data(), right.data(), both.data(), Up, Down, 0};
  std::vector<int16_t> out(2 * Frames);
  for (auto _ : state) {
    form.sums(run, Frames, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Frames);
}
void BM_PolyphaseSums(benchmark::State& state) {
  PolyphaseSumsBench(state, state.range(0) != 0 ? audio::PolyphaseForm{"plain C++", audio::PolyphaseSumsPortable}
                                                : audio::PolyphaseForm{"chosen", audio::PolyphaseSums});
}
BENCHMARK(BM_PolyphaseSums)->ArgName("portable")->Arg(0)->Arg(1);

// The AVX2 form, where the processor has a wider one that is chosen before it.
void BM_PolyphaseSumsAvx2(benchmark::State& state) {
  const std::vector<audio::PolyphaseForm> forms = audio::PolyphaseForms();
  const auto avx2 = std::find_if(forms.begin() + 1, forms.end(),
                                 [](const audio::PolyphaseForm& f) { return f.name == std::string_view("avx2"); });
  if (avx2 == forms.end()) return state.SkipWithError("no AVX2 form beside a wider one here");
  PolyphaseSumsBench(state, *avx2);
}
BENCHMARK(BM_PolyphaseSumsAvx2);

}  // namespace

BENCHMARK_MAIN();

// What dubla-play --info costs next to a --wav of the same song: the
// analysis runs on a PC without the card, the render with it. The song is
// the shared-sample S3M, 99 instruments on one 63 MB sample, whose upload
// is most of either.
#include <benchmark/benchmark.h>

#include <string>

#include "dubla_play/play_info.h"
#include "dubla_play/play_module.h"
#include "machine/pc.h"
#include "support/shared_sample.h"  // tests/support
#include "system.h"

namespace {

constexpr uint64_t StepClocks = machine::PitHz / 4;

class DiscardAudio : public machine::AudioSink {
 public:
  void OnAudio(const int16_t*, size_t, uint32_t) override {}
};

const dubla::Bytes& Song() {
  static const dubla::Bytes song = dubla::testing::SharedSampleS3m(99, 63'000'000);
  return song;
}

void BM_SharedSampleInfo(benchmark::State& state) {
  std::string why;
  for (auto _ : state)
    if (!dubla_play::AnalyseModule(Song(), 1, why)) state.SkipWithError(why.c_str());
}
BENCHMARK(BM_SharedSampleInfo)->Unit(benchmark::kMillisecond);

void BM_SharedSampleWav(benchmark::State& state) {
  std::string why;
  DiscardAudio sink;
  for (auto _ : state) {
    auto song = dubla_play::ModulePlayback::Load(Song(), machine::Gf1Config{}, why);
    if (!song) {
      state.SkipWithError(why.c_str());
      break;
    }
    song->Start({.loops = 1}, &sink);
    while (song->RunTo(song->Elapsed() + StepClocks)) {
    }
    song->Stop();
  }
}
BENCHMARK(BM_SharedSampleWav)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

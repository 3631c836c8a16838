// Loading the largest corpus module (bb.s3m, about 580 KB) from memory: header,
// patterns, and every sample through the card's ports.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/corpus.h"
#include "support/shared_sample.h"
#include "system.h"

namespace {

std::string CorpusFile(const char* relative) {
  std::string folder;
  return support::FetchCorpus(folder, DUBLA_SOURCE_TREE) ? folder + "/" + relative : std::string();
}

void BM_LoadLargestModule(benchmark::State& state) {
  const std::string path = CorpusFile("bb/bb.s3m");
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) {
    state.SkipWithError("corpus not available (tools/fetch-corpus)");
    return;
  }
  dubla::Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  dubla::System s;
  s.platform.AddMemoryFile("bb.s3m", file);
  dubla::GusDetect(s);
  dubla::GusReset(s);
  for (auto _ : state) {
    state.PauseTiming();
    dubla::PlayerUnload(s);
    dubla::PlayerInit(s);
    state.ResumeTiming();
    dubla::LoadModule(s, "bb.s3m");
    if (s.load.LoadStatus != dubla::LoadOk) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadLargestModule)->Unit(benchmark::kMillisecond);

// 99 instruments sharing one 160 KB sample: 16 MB through the upload loop.
// Argument 1 watches the bus with a hook that claims nothing, which makes
// the machine take every access one by one, as it did before the upload
// ran in batches: the two times are the before and after.
void BM_LoadSharedSampleS3m(benchmark::State& state) {
  struct PassiveHook : machine::BusHook {
    bool In8(uint16_t, uint8_t&) override { return false; }
    bool Out8(uint16_t, uint8_t) override { return false; }
    bool Out16(uint16_t, uint16_t) override { return false; }
  } hook;
  const dubla::Bytes file = dubla::testing::SharedSampleS3m(99, 160000);
  for (auto _ : state) {
    state.PauseTiming();
    dubla::System s;
    if (state.range(0)) s.pc.SetBusHook(&hook);
    s.platform.AddMemoryFile("shared.s3m", file);
    dubla::GusDetect(s);
    dubla::GusReset(s);
    dubla::PlayerInit(s);
    state.ResumeTiming();
    dubla::LoadModule(s, "shared.s3m");
    if (s.load.LoadStatus != dubla::LoadOk) state.SkipWithError("load failed");
    state.counters["virtual_s"] = machine::ClocksToSeconds(s.pc.Now());
  }
}
BENCHMARK(BM_LoadSharedSampleS3m)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

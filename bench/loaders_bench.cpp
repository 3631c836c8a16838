// Loading the largest corpus module (bb.s3m, about 580 KB) from memory: header,
// patterns, and every sample through the card's ports.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/corpus.h"
#include "system.h"

namespace {

std::string CorpusFile(const char* relative) {
  std::string folder;
  return corpus::FetchCorpus(folder, DUBLA_SOURCE_TREE) ? folder + "/" + relative : std::string();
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

}  // namespace

BENCHMARK_MAIN();

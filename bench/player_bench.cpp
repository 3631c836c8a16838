// One second of playback of a corpus module (timer interrupts, sequencer and
// the emulated card producing its output), reported as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "system.h"

namespace {

std::string CorpusFolder() {
  const char* source = std::getenv("DUBLA_SOURCE_DIR");
  const std::string command = std::string(source ? source : DUBLA_SOURCE_TREE) + "/tools/fetch-corpus 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string folder;
  char chunk[512];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) folder = chunk;
  if (pclose(pipe) != 0) return {};
  while (!folder.empty() && folder.back() == '\n') folder.pop_back();
  return folder;
}

// Takes the card's output as a sound device would, without keeping it.
class DiscardAudio : public machine::AudioSink {
 public:
  void OnAudio(const int16_t*, size_t frameCount, uint32_t) override { frames += frameCount; }
  uint64_t frames = 0;
};

void BM_PlayOneSecond(benchmark::State& state, const char* relative, int channels) {
  const std::string folder = CorpusFolder();
  std::ifstream in(folder + "/" + relative, std::ios::binary);
  if (folder.empty() || !in) {
    state.SkipWithError("corpus not available (tools/fetch-corpus)");
    return;
  }
  dubla::System s;
  DiscardAudio audio;
  s.pc.gf1()->SetAudioSink(&audio);
  s.platform.AddMemoryFile("song", dubla::Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  dubla::StartMusic(s, "song");
  if (s.song.UsedChannels != channels) {
    state.SkipWithError("module does not have the expected channel count");
    return;
  }
  for (auto _ : state) s.pc.AdvanceTo(s.pc.Now() + machine::PitHz);
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["channels"] = channels;
  dubla::StopMusic(s);
}
BENCHMARK_CAPTURE(BM_PlayOneSecond, mod_4ch, "rockdodger/magic.mod", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlayOneSecond, s3m_8ch, "penguin-command/datajack.s3m", 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

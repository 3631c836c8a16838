// One second of playback of a corpus module (timer interrupts, sequencer and
// the emulated card producing its output), reported as a multiple of real time.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/corpus.h"
#include "system.h"

namespace {

std::string CorpusFolder() {
  std::string folder;
  return support::FetchCorpus(folder, DUBLA_SOURCE_TREE) ? folder : std::string();
}

// Takes the card's output as a sound device would, without keeping it.
class DiscardAudio : public machine::AudioSink {
 public:
  void OnAudio(const int16_t*, size_t frameCount, uint32_t) override { frames += frameCount; }
  uint64_t frames = 0;
};

// Plays the song a second of virtual time per iteration, the card's output
// taken as a sound device would.
void PlaySeconds(benchmark::State& state, const dubla::Bytes& song, int channels) {
  dubla::System s;
  DiscardAudio audio;
  s.pc.gf1()->SetAudioSink(&audio);
  s.platform.AddMemoryFile("song", song);
  dubla::StartMusic(s, "song");
  if (s.song.UsedChannels != channels) {
    state.SkipWithError("the song does not have the channels asked for");
    return;
  }
  for (auto _ : state) s.pc.AdvanceTo(s.pc.Now() + machine::PitHz);
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["channels"] = channels;
  dubla::StopMusic(s);
}

void BM_PlayOneSecond(benchmark::State& state, const char* relative, int channels) {
  const std::string folder = CorpusFolder();
  std::ifstream in(folder + "/" + relative, std::ios::binary);
  if (folder.empty() || !in) {
    state.SkipWithError("corpus not available (tools/fetch-corpus)");
    return;
  }
  PlaySeconds(state, dubla::Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, channels);
}
BENCHMARK_CAPTURE(BM_PlayOneSecond, mod_4ch, "rockdodger/magic.mod", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlayOneSecond, s3m_8ch, "penguin-command/datajack.s3m", 8)->Unit(benchmark::kMillisecond);

// A one-pattern MOD whose every channel plays a looped 1000-byte sample from
// its first row on, each at another pitch, so that all of them sound.
dubla::Bytes SoundingMod(int channels) {
  dubla::Bytes mod(20 + 31 * 30 + 2 + 128 + 4, 0);
  uint8_t* sample = &mod[20];
  sample[23] = 1000 / 2 & 0xFF;  // length in words, big-endian
  sample[22] = (1000 / 2) >> 8;
  sample[25] = 64;               // volume
  sample[28] = (1000 / 2) >> 8;  // loop start 0, loop over all of it
  sample[29] = 1000 / 2 & 0xFF;
  mod[950] = 1;  // one order: pattern 0
  const std::string tag = channels == 4   ? "M.K."
                          : channels < 10 ? std::to_string(channels) + "CHN"
                                          : std::to_string(channels) + "CH";
  std::copy(tag.begin(), tag.end(), mod.begin() + 1080);
  dubla::Bytes pattern(size_t(64) * channels * 4, 0);
  for (int c = 0; c < channels; ++c) {
    const uint16_t period = uint16_t(856 - 20 * c);
    uint8_t* cell = &pattern[size_t(c) * 4];
    cell[0] = uint8_t(period >> 8);
    cell[1] = uint8_t(period);
    cell[2] = 0x10;  // sample 1
  }
  mod.insert(mod.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 1000; ++i) mod.push_back(uint8_t(i * 37 % 200 - 100));
  return mod;
}

// Cost per second of music as the number of sounding channels grows.
void BM_PlayChannels(benchmark::State& state) {
  const int channels = int(state.range(0));
  PlaySeconds(state, SoundingMod(channels), channels);
}
BENCHMARK(BM_PlayChannels)->Unit(benchmark::kMillisecond)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

// One sequencer tick of a 16-channel song, with the card's register writes.
void BM_SequencerTick(benchmark::State& state) {
  dubla::System s;
  s.platform.AddMemoryFile("song", SoundingMod(16));
  dubla::StartMusic(s, "song");
  s.platform.DisableInterrupts();
  for (auto _ : state) dubla::SequencerTick(s);
  state.SetItemsProcessed(int64_t(state.iterations()));
  s.platform.EnableInterrupts();
  dubla::StopMusic(s);
}
BENCHMARK(BM_SequencerTick);

}  // namespace

BENCHMARK_MAIN();

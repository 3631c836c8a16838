// Real modules from Debian game packages (fetched by tools/fetch-corpus)
// played through the player and the emulated card: a minute each, or to
// where the song returns to an order it has already played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/corpus.h"
#include "support/files.h"
#include "system.h"

namespace dubla::test {
namespace {

namespace fs = std::filesystem;

class AudioStats : public machine::AudioSink {
 public:
  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t) override {
    for (size_t i = 0; i < 2 * frameCount; ++i) {
      const int v = frames[i];
      sumSquares += double(v) * v;
      clipped += v >= 32767 || v <= -32768;
    }
    samples += 2 * frameCount;
  }
  double RmsDb() const { return 20 * std::log10(std::sqrt(sumSquares / double(samples)) / 32768 + 1e-12); }
  double ClippedFraction() const { return double(clipped) / double(samples); }

  uint64_t samples = 0;
  uint64_t clipped = 0;
  double sumSquares = 0;
};

TEST(CorpusPlayTest, EveryModulePlaysNeitherSilentNorClipped) {
  std::string folder;
  if (!support::FetchCorpus(folder)) GTEST_SKIP() << "corpus not available: " << folder;
  const std::vector<fs::path> files = support::CorpusFiles(folder);
  ASSERT_FALSE(files.empty());

  for (const fs::path& path : files) {
    const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    SCOPED_TRACE(name);
    System s;
    AudioStats audio;
    s.pc.gf1()->SetAudioSink(&audio);
    s.platform.AddMemoryFile("song", support::ReadBytes(path));
    try {
      StartMusic(s, "song");
    } catch (const ProgramExit& exit) {
      // "Load error!": the loader turned the file down, a defined outcome.
      std::printf("%-48s does not load (status %u)\n", name.c_str(), unsigned(s.load.LoadStatus));
      EXPECT_EQ(exit.code, 1);
      EXPECT_NE(s.load.LoadStatus, LoadOk);
      continue;
    }

    std::set<uint8_t> ordersPlayed{s.seq.SongOrder};
    bool looped = false;
    uint8_t order = s.seq.SongOrder;
    s.events.position = [&] {
      if (s.seq.SongOrder == order) return;
      order = s.seq.SongOrder;
      looped = looped || !ordersPlayed.insert(order).second;
    };
    const uint64_t start = s.pc.Now();
    while (!looped && s.pc.Now() - start < 60 * machine::PitHz) s.pc.AdvanceTo(s.pc.Now() + machine::PitHz / 10);
    const double seconds = machine::ClocksToSeconds(s.pc.Now() - start);
    const uint64_t lost = s.pc.pic().lost;
    StopMusic(s);

    std::printf("%-48s %5.1f s  %6.1f dBFS  clipped %.5f%%  lost interrupts %llu\n", name.c_str(), seconds,
                audio.RmsDb(), 100 * audio.ClippedFraction(), static_cast<unsigned long long>(lost));
    EXPECT_GT(audio.samples, 0u);
    EXPECT_GT(audio.RmsDb(), -40.0);
    // The card sums its voices without headroom, so loud modules made for
    // four separate channels clip now and then; a quarter means a fault.
    EXPECT_LT(audio.ClippedFraction(), 0.25);
    EXPECT_EQ(lost, 0u);
  }
}

}  // namespace
}  // namespace dubla::test

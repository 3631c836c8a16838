// Soak: one system loads, plays and unloads every module of the corpus in
// turn, twice over, the way the show starts and stops its music; nothing
// may stay behind on the heap and the process may not grow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/corpus.h"
#include "support/files.h"
#include "system.h"

namespace dubla {
namespace {

namespace fs = std::filesystem;

// AddressSanitizer holds freed blocks in quarantine, so the resident size
// says nothing there; its leak check at exit stands in for it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MeasuresGrowth = false;
#elif defined(__has_feature)
constexpr bool MeasuresGrowth = !__has_feature(address_sanitizer);
#else
constexpr bool MeasuresGrowth = true;
#endif

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(SoakTest, EveryCorpusModuleLoadsPlaysAndUnloadsInOneSystemWithoutGrowth) {
  std::string folder;
  if (!support::FetchCorpus(folder)) GTEST_SKIP() << "corpus not available: " << folder;
  const std::vector<fs::path> modules = support::CorpusFiles(folder);
  ASSERT_FALSE(modules.empty());

  System s;
  fuzz::DiscardAudio audio;
  s.pc.gf1()->SetAudioSink(&audio);
  size_t afterFirstPass = 0;
  size_t played = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const fs::path& path : modules) {
      SCOPED_TRACE(path.filename().string());
      s.platform.AddMemoryFile("song", support::ReadBytes(path));
      // StartMusic without its exit on a failed load: a few corpus files are refused.
      GusDetect(s);
      GusReset(s);
      PlayerInit(s);
      LoadModule(s, "song");
      if (s.load.LoadStatus == LoadOk) {
        PlayerStart(s);
        s.pc.AdvanceTo(s.pc.Now() + 3 * machine::PitHz);
        ++played;
      }
      StopMusic(s);
      ASSERT_EQ(s.platform.HeapBlocks(), 0u);
      ASSERT_EQ(s.platform.GetVector(0x08), s.player.SavedTimerVector);
    }
    if (pass == 0) afterFirstPass = ResidentBytes();
  }
  EXPECT_GT(played, modules.size());
  if (MeasuresGrowth) {
    EXPECT_LE(ResidentBytes(), afterFirstPass + (1u << 20)) << "the second pass grew the process";
  }
  s.pc.gf1()->SetAudioSink(nullptr);
}

}  // namespace
}  // namespace dubla

// The song as the show meets it: played by the system's own player on the
// emulated card, it must release every cue of the scene script where the
// pictures expect it, and sound clean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "instruments.h"
#include "show/scene_cues.h"
#include "support/committed_file.h"
#include "system.h"

namespace {

using Position = std::pair<int, int>;  // order, row

// Where the script's last step comes, and the music may stop.
constexpr Position LastCue{dubla::CueOf(dubla::SceneStep::End).at.order, dubla::CueOf(dubla::SceneStep::End).at.row};

class AudioLevels : public machine::AudioSink {
 public:
  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t) override {
    for (size_t i = 0; i < 2 * frameCount; ++i) {
      peak = std::max(peak, std::abs(int{frames[i]}));
      sumSquares += double(frames[i]) * frames[i];
    }
    samples += 2 * frameCount;
  }
  double PeakDb() const { return 20 * std::log10(peak / 32768.0 + 1e-12); }
  double RmsDb() const { return 20 * std::log10(std::sqrt(sumSquares / double(samples)) / 32768 + 1e-12); }

  int peak = 0;
  double sumSquares = 0;
  uint64_t samples = 0;
};

// The positions the song went through, read as the script reads the running
// song: the script's own waits and march run over them.
class RecordedSong {
 public:
  explicit RecordedSong(const std::vector<Position>& p) : positions_(p) {}

  uint8_t Order() const { return uint8_t(Now().first); }
  uint8_t Row() const { return uint8_t(Now().second); }
  template <typename Test>
  void WaitWhile(Test test) {
    while (index_ < positions_.size() && test(*this)) ++index_;
  }
  bool Lost() const { return index_ >= positions_.size(); }
  dubla::SongPosition At() const { return {Order(), Row()}; }

 private:
  Position Now() const { return index_ < positions_.size() ? positions_[index_] : Position{-1, -1}; }

  const std::vector<Position>& positions_;
  size_t index_ = 0;
};

class SongTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dubla::System s;
    s.pc.gf1()->SetAudioSink(&levels_);
    s.platform.AddMemoryFile("dubla.dat", support::CommittedFile());
    s.events.position = [&] { positions_.push_back({s.seq.SongOrder, s.seq.SongRow}); };
    dubla::StartMusic(s, "dubla.dat");
    positions_.push_back({s.seq.SongOrder, s.seq.SongRow});
    const uint64_t start = s.pc.Now();
    while (positions_.back() != LastCue && s.pc.Now() - start < 120 * machine::PitHz)
      s.pc.AdvanceTo(s.pc.Now() + machine::PitHz / 100);
    seconds_ = machine::ClocksToSeconds(s.pc.Now() - start);
    dubla::StopMusic(s);
  }

  static inline std::vector<Position> positions_;
  static inline AudioLevels levels_;
  static inline double seconds_ = 0;
};

TEST_F(SongTest, RowsFollowOneAnotherWithoutJumpsToTheLastCue) {
  ASSERT_EQ(positions_.back(), LastCue);
  for (size_t i = 1; i < positions_.size(); ++i) {
    const Position a = positions_[i - 1], b = positions_[i];
    const Position next = a.second == 63 ? Position{a.first + 1, 0} : Position{a.first, a.second + 1};
    ASSERT_EQ(b, next) << "after order " << a.first << " row " << a.second;
  }
}

TEST_F(SongTest, EveryCueOfTheScriptComesWhereThePicturesExpectIt) {
  RecordedSong song(positions_);
  for (int n = 1; n <= dubla::SceneStepCount; ++n) {
    const dubla::Cue& cue = dubla::CueOf(dubla::SceneStep(n));
    if (cue.wait == dubla::Wait::None) continue;
    if (cue.wait == dubla::Wait::MarchEnd) {
      int drawings = 0;
      dubla::March(song, [&](uint8_t) { ++drawings; });
      EXPECT_EQ(drawings, 14) << "the march before step " << n;
    } else if (cue.wait == dubla::Wait::PlasmaExit) {
      song.WaitWhile([&](RecordedSong& g) { return g.At() != cue.at; });
    } else {
      dubla::WaitForCue(song, cue);
    }
    ASSERT_FALSE(song.Lost()) << "step " << n << " never came";
    EXPECT_EQ(song.At(), cue.at) << "step " << n;
  }
}

TEST_F(SongTest, CardOutputNeverClipsAndIsNeverNearSilent) {
  std::printf("song to the last cue: %.2f s, peak %.1f dBFS (%d), RMS %.1f dBFS\n", seconds_, levels_.PeakDb(),
              levels_.peak, levels_.RmsDb());
  EXPECT_LT(levels_.peak, 32767);
  EXPECT_GT(levels_.RmsDb(), -30.0);
}

// Every sound loops: after an unlooped sample the card would play whatever
// byte the upload left behind it. Sounds that die away must reach silence and
// rest in a silent loop; sustained ones must close their loop without a step.
TEST(InstrumentTest, SoundsFadeIntoSilentLoopsOrCloseTheirLoopsSmoothly) {
  for (const makedata::Instrument& ins : makedata::SynthesiseInstruments()) {
    SCOPED_TRACE(ins.name);
    ASSERT_TRUE(ins.looped);
    ASSERT_EQ(ins.loopEnd, ins.data.size());
    ASSERT_LT(ins.loopStart, ins.loopEnd);
    if (ins.loopEnd - ins.loopStart <= 2) {
      for (size_t i = ins.data.size() - 10; i < ins.data.size(); ++i) EXPECT_NEAR(ins.data[i], 128, 1);
      continue;
    }
    // The step across the seam is no bigger than the steps the wave takes anyway.
    int steepest = 0;
    for (size_t i = ins.loopStart + 1; i < ins.loopEnd; ++i)
      steepest = std::max(steepest, std::abs(ins.data[i] - ins.data[i - 1]));
    EXPECT_LE(std::abs(ins.data[ins.loopStart] - ins.data[ins.loopEnd - 1]), steepest + 2);
  }
}

}  // namespace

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
#include "support/committed_file.h"
#include "system.h"

namespace {

using Position = std::pair<int, int>;  // order, row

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

// Follows the script's waits over the positions the song went through and
// notes where each waiting step was released.
class CueFollower {
 public:
  explicit CueFollower(const std::vector<Position>& p) : positions_(p) {}

  void Order(int n) {
    Until([&] { return Now().first == n; });
  }
  void Row(int n) {
    Until([&] { return Now().second == n; });
  }
  void RowNot(int n) {
    Until([&] { return Now().second != n; });
  }
  void Pulse() {
    Until([&] { return (Now().second & 2) != 0; });
    Until([&] { return (Now().second & 2) == 0; });
  }
  void At(int order, int row) {
    Until([&] { return Now() == Position{order, row}; });
  }
  // Draws on rows 0, 4, ... and stops after the drawing at row 52.
  int March() {
    int drawings = 0;
    for (;;) {
      Until([&] { return (Now().second & 2) == 0; });
      ++drawings;
      if (Now().second == 52) return drawings;
      Until([&] { return (Now().second & 2) != 0; });
      if (Now().second == 52) return drawings;
    }
  }
  void Released(int step) { released.push_back({step, Now()}); }
  bool Lost() const { return index_ >= positions_.size(); }

  std::vector<std::pair<int, Position>> released;

 private:
  Position Now() const { return index_ < positions_.size() ? positions_[index_] : Position{-1, -1}; }
  template <typename Condition>
  void Until(Condition done) {
    while (index_ < positions_.size() && !done()) ++index_;
  }

  const std::vector<Position>& positions_;
  size_t index_ = 0;
};

class SongTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dubla::System s;
    s.pc.gf1()->SetAudioSink(&levels_);
    s.platform.AddMemoryFile("dubla.dat", contenttest::CommittedFile());
    s.events.position = [&] { positions_.push_back({s.seq.SongOrder, s.seq.SongRow}); };
    dubla::StartMusic(s, "dubla.dat");
    positions_.push_back({s.seq.SongOrder, s.seq.SongRow});
    const uint64_t start = s.pc.Now();
    while (positions_.back() != Position{11, 28} && s.pc.Now() - start < 120 * machine::PitHz)
      s.pc.AdvanceTo(s.pc.Now() + machine::PitHz / 100);
    seconds_ = machine::ClocksToSeconds(s.pc.Now() - start);
    dubla::StopMusic(s);
  }

  static inline std::vector<Position> positions_;
  static inline AudioLevels levels_;
  static inline double seconds_ = 0;
};

TEST_F(SongTest, RowsFollowOneAnotherWithoutJumpsToTheLastCue) {
  ASSERT_EQ(positions_.back(), (Position{11, 28}));
  for (size_t i = 1; i < positions_.size(); ++i) {
    const Position a = positions_[i - 1], b = positions_[i];
    const Position next = a.second == 63 ? Position{a.first + 1, 0} : Position{a.first, a.second + 1};
    ASSERT_EQ(b, next) << "after order " << a.first << " row " << a.second;
  }
}

TEST_F(SongTest, EveryCueOfTheScriptComesWhereThePicturesExpectIt) {
  CueFollower f(positions_);
  f.Order(1), f.Released(5);
  f.Order(2), f.Released(7);
  f.Row(32), f.Released(8);
  f.Row(0), f.Released(9);
  f.Row(32), f.Released(10);
  f.Row(0), f.Released(11);
  f.RowNot(0), f.Row(0), f.Released(12);
  EXPECT_EQ(f.March(), 14);
  f.Row(56), f.Released(14);
  f.Row(60), f.Released(15);
  f.Row(0), f.Released(17);
  EXPECT_EQ(f.March(), 14);
  f.Row(56), f.Released(19);
  f.Row(60), f.Released(20);
  f.Row(0), f.RowNot(0), f.Released(22);
  f.At(8, 48), f.Released(23);
  int step = 25;
  for (int row : {0, 16, 32, 48, 0, 16, 32, 40}) f.Row(row), f.Released(step++);
  for (; step <= 37; ++step) f.Pulse(), f.Released(step);
  f.Row(0), f.Released(38);
  f.Row(28), f.Released(39);
  ASSERT_FALSE(f.Lost());

  const std::vector<std::pair<int, Position>> expected = {
      {5, {1, 0}},    {7, {2, 0}},    {8, {2, 32}},   {9, {3, 0}},    {10, {3, 32}},  {11, {4, 0}},
      {12, {5, 0}},   {14, {5, 56}},  {15, {5, 60}},  {17, {6, 0}},   {19, {6, 56}},  {20, {6, 60}},
      {22, {7, 1}},   {23, {8, 48}},  {25, {9, 0}},   {26, {9, 16}},  {27, {9, 32}},  {28, {9, 48}},
      {29, {10, 0}},  {30, {10, 16}}, {31, {10, 32}}, {32, {10, 40}}, {33, {10, 44}}, {34, {10, 48}},
      {35, {10, 52}}, {36, {10, 56}}, {37, {10, 60}}, {38, {11, 0}},  {39, {11, 28}}};
  EXPECT_EQ(f.released, expected);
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

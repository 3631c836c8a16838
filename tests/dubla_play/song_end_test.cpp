// Where songs end: small modules whose rows are counted by hand.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dubla_play/play_module.h"
#include "support/module_builder.h"
#include "system.h"

namespace dubla_play {
namespace {

using dubla::testing::ModFile;

// At tempo 125 a tick is 80 quarter-milliseconds, 20 timer interrupts of 1193
// clocks; the first tick comes one tick after the start.
constexpr uint64_t InterruptClocks = 1193;
constexpr uint64_t TickInterrupts = 20;
constexpr int Speed = 6;

uint64_t ClocksAfterRows(int rows, int ticksPerRow = Speed) {
  return (TickInterrupts + uint64_t(rows) * ticksPerRow * TickInterrupts) * InterruptClocks;
}

std::array<uint8_t, 4> Effect(uint8_t effect, uint8_t param) { return {0, 0, effect, param}; }

struct EndCase {
  std::string name;
  ModFile song;
  unsigned loops;
  EndReason reason;
  int order, row;  // where the song ends
  int rowsPlayed;  // rows before the end, at speed 6
};

ModFile Orders(std::vector<uint8_t> orders) {
  ModFile m;
  m.songLength = uint8_t(orders.size());
  m.orders = std::move(orders);
  return m;
}

ModFile With(ModFile m, int pattern, int row, int channel, std::array<uint8_t, 4> cell) {
  m.cells[{pattern, row, channel}] = cell;
  return m;
}

std::vector<EndCase> Cases() {
  return {
      {"PlainEndWrapsToTheStart", Orders({0, 1}), 1, EndReason::Repeat, 0, 0, 128},
      {"TwoLoopsPlayTwice", Orders({0, 1}), 2, EndReason::Repeat, 0, 0, 256},
      {"PositionJumpBack", With(Orders({0, 1, 2}), 1, 32, 2, Effect(0xB, 0)), 1, EndReason::Repeat, 0, 0, 64 + 33},
      {"JumpBackToARowNotYetPlayed",
       // Order 0 breaks into order 1 at row 32; order 2 jumps to order 1, whose rows 0..31 are new.
       With(With(Orders({0, 1, 2}), 0, 0, 0, Effect(0xD, 0x32)), 2, 0, 0, Effect(0xB, 1)), 1, EndReason::Repeat, 1, 32,
       1 + 32 + 1 + 32},
      {"PatternLoopIsNotARepeat", With(With(Orders({0}), 0, 4, 0, Effect(0xE, 0x60)), 0, 8, 0, Effect(0xE, 0x63)), 1,
       EndReason::Repeat, 0, 0, 4 + 4 * 5 + 55},
      {"PatternLoopInTwoChannelsLoopsForEver",
       // The second channel ends the loop the first one keeps restarting: the
       // rows come round again in the same state.
       With(With(Orders({0}), 0, 2, 0, Effect(0xE, 0x61)), 0, 2, 1, Effect(0xE, 0x61)), 1, EndReason::Repeat, 0, 0, 3},
      {"SpeedZeroStops", With(Orders({0, 1}), 1, 10, 3, Effect(0xF, 0)), 1, EndReason::SpeedZero, 1, 10, 64 + 10},
      {"SpeedZeroStopsWhateverTheLoops", With(Orders({0}), 0, 3, 0, Effect(0xF, 0)), 5, EndReason::SpeedZero, 0, 3, 3},
      {"BreakOnTheLastOrderGoesToTheStart", With(Orders({0, 1}), 1, 5, 0, Effect(0xD, 0)), 1, EndReason::Repeat, 0, 0,
       64 + 6},
      {"BreakToARowPastTheEndOfThePattern",
       // Row 70 of order 1 shows for the rest of the break's row; the row
       // boundary then moves on to row 0 of order 2, so order 1 plays nothing.
       With(Orders({0, 1, 2}), 0, 63, 0, Effect(0xD, 0x70)), 1, EndReason::Repeat, 0, 0, 64 + 64},
  };
}

class SongEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(SongEndTest, EndsWhereTheSongStartsOver) {
  const EndCase& c = GetParam();
  std::string why;
  auto song = ModulePlayback::Load(c.song.Build(), machine::Gf1Config{.present = false}, why);
  ASSERT_TRUE(song) << why;
  song->Start({.loops = c.loops});
  while (song->RunTo(song->Elapsed() + machine::PitHz)) {
    ASSERT_LT(song->Elapsed(), 600 * machine::PitHz) << "no end found";
  }
  const SongEnd& end = song->End();
  EXPECT_EQ(end.reason, c.reason);
  EXPECT_EQ(end.order, c.order);
  EXPECT_EQ(end.row, c.row);
  // The start is a few port accesses before the timer's first interrupt.
  EXPECT_NEAR(double(end.clocks), double(ClocksAfterRows(c.rowsPlayed)), 50.0);
  song->Stop();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SongEndTest, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.name; });

// The card's sound reaches the sink up to the song's end and not a frame
// beyond: a 4-channel song plays on 14 voices, 617400 / 14 = 44100 frames a second.
TEST(SongEnd, SoundEndsWithTheSongToTheFrame) {
  struct Frames : machine::AudioSink {
    void OnAudio(const int16_t*, size_t frameCount, uint32_t rate) override {
      count += frameCount;
      rates.insert(rate);
    }
    uint64_t count = 0;
    std::set<uint32_t> rates;
  } sink;
  ModFile m = Orders({0, 1});
  std::string why;
  auto song = ModulePlayback::Load(m.Build(), machine::Gf1Config{}, why);
  ASSERT_TRUE(song) << why;
  song->Start({.loops = 1}, &sink);
  while (song->RunTo(song->Elapsed() + machine::PitHz)) {
    ASSERT_LT(song->Elapsed(), 600 * machine::PitHz) << "no end found";
  }
  song->Stop();
  const uint64_t end = song->End().clocks;
  EXPECT_NEAR(double(end), double(ClocksAfterRows(128)), 50.0);
  EXPECT_EQ(sink.rates, (std::set<uint32_t>{44100}));
  EXPECT_EQ(sink.count, end * 44100 / machine::PitHz);
}

TEST(SongEnd, TimeLimitCutsTheSongShort) {
  std::string why;
  auto song = ModulePlayback::Load(Orders({0, 1}).Build(), machine::Gf1Config{.present = false}, why);
  ASSERT_TRUE(song) << why;
  song->Start({.loops = 0, .maxClocks = 3 * machine::PitHz});
  while (song->RunTo(song->Elapsed() + machine::PitHz / 3)) {
  }
  EXPECT_EQ(song->End().reason, EndReason::TimeLimit);
  EXPECT_EQ(song->Elapsed(), 3 * machine::PitHz);
}

TEST(SongEnd, StopLeavesNothingBehind) {
  std::string why;
  auto song = ModulePlayback::Load(Orders({0, 1}).Build(), machine::Gf1Config{}, why);
  ASSERT_TRUE(song) << why;
  dubla::System& s = song->system();
  const machine::Vector bios = s.platform.GetVector(0x08);
  song->Start({});
  song->RunTo(machine::PitHz);
  song->Stop();
  EXPECT_EQ(s.platform.GetVector(0x08), bios);
  EXPECT_EQ(s.pc.pit().divisor, 0xFFFFu);
  EXPECT_EQ(s.player.ModuleLoaded, 0);
  EXPECT_EQ(s.platform.HeapBlocks(), 0u);
}

}  // namespace
}  // namespace dubla_play

// The interval timer, the interrupt handler's countdown and its chaining.
#include "timer/timer.h"

#include <string>

#include "support/player_fixture.h"

namespace dubla::test {
namespace {

class TimerTest : public PlayerTest {
 protected:
  // The values written to one port, in the order the card double recorded them. Tests call
  // card.Clear() first to leave out earlier writes.
  std::vector<uint8_t> PortWrites(uint16_t port) const {
    std::vector<uint8_t> out;
    for (auto [p, v] : card.ports)
      if (p == port) out.push_back(v);
    return out;
  }
};

struct DivisorCase {
  uint16_t divisor;
  std::vector<uint8_t> control, counter;
};

class Divisors : public TimerTest, public ::testing::WithParamInterface<DivisorCase> {};

// Control word 0x36 announces the low byte and then the high byte for channel 0, so the order of
// the two counter writes matters. Interrupts must be enabled again afterwards.
TEST_P(Divisors, ProgramChannelZeroLowByteFirst) {
  card.Clear();
  SetTimerDivisor(s, GetParam().divisor);
  EXPECT_EQ(PortWrites(0x43), GetParam().control);
  EXPECT_EQ(PortWrites(0x40), GetParam().counter);
  EXPECT_EQ(s.pc.pit().divisor, GetParam().divisor);
  EXPECT_TRUE(s.pc.InterruptsEnabled());
}

// 1193 is 0x04A9, so A9 goes out before 04.
INSTANTIATE_TEST_SUITE_P(Timer, Divisors,
                         ::testing::Values(DivisorCase{1193, {0x36}, {0xA9, 0x04}},
                                           DivisorCase{0xFFFF, {0x36}, {0xFF, 0xFF}}));

struct TickTimingCase {
  uint16_t tickPeriod;
  std::vector<int> tickInterrupts;
};

class TickTiming : public TimerTest, public ::testing::WithParamInterface<TickTimingCase> {};

// The tick event comes at exactly the interrupts that ran a tick.
TEST_P(TickTiming, CarriesTheFractionOfATick) {
  TestSong song;
  song.speed = 255;  // every tick counts within one long row
  // At() creates the pattern on first use; storing an empty cell is enough to give order 0 a
  // pattern to play.
  song.At(0, 0, 0) = EmptyCell;
  Start(song);
  // Period and countdown are set together so that the first interval is a full one too.
  s.timer.TickPeriod = s.timer.TickCountdown = GetParam().tickPeriod;
  std::vector<int> ticks, events;
  int i = 1;
  // The callback reads `i` when it fires, so it records the number of the interrupt being handled.
  s.events.tick = [&] { events.push_back(i); };
  for (; ticks.size() < GetParam().tickInterrupts.size(); ++i) {
    const uint8_t before = s.seq.Tick;
    TimerHandler(s);
    if (s.seq.Tick != before) ticks.push_back(i);
  }
  EXPECT_EQ(ticks, GetParam().tickInterrupts);
  EXPECT_EQ(events, GetParam().tickInterrupts);
}

// The period counts quarters of an interrupt, so tick k falls on interrupt k * period / 4, rounded
// down. Period 66 is 16.5 interrupts: 16, 33, 49, 66. Period 81 gains a whole interrupt every
// fourth tick, as in the step from 60 to 81.
INSTANTIATE_TEST_SUITE_P(Timer, TickTiming,
                         ::testing::Values(TickTimingCase{80, {20, 40, 60}},
                                           TickTimingCase{81, {20, 40, 60, 81, 101, 121, 141, 162}},
                                           TickTimingCase{66, {16, 33, 49, 66}}));

// A global, as the vectors here carry a null context. Tests using it set it to zero first.
int chained = 0;
void CountChain(void*) { ++chained; }

TEST_F(TimerTest, PassesOnAbout18TimesASecondAndAcknowledgesOtherwise) {
  s.player.SavedTimerVector = machine::Vector{&CountChain, nullptr};
  s.timer.ChainAccumulator = 0;
  s.timer.ChainIncrement = 1193;
  s.timer.TickPeriod = s.timer.TickCountdown = 80;
  chained = 0;
  std::vector<int> chainedOn;
  for (int i = 1; i <= 120; ++i) {
    card.Clear();
    const int before = chained;
    TimerHandler(s);
    const size_t eois = PortWrites(0x20).size();
    if (chained != before) chainedOn.push_back(i);
    // An interrupt is either acknowledged here or passed on, and the handler it is passed to
    // acknowledges it instead. Both would acknowledge twice, neither would block further
    // interrupts.
    EXPECT_EQ(eois + size_t(chained - before), 1u) << "interrupt " << i;
  }
  // The handler chains when the 16-bit accumulator wraps: 54 * 1193 = 64422 still fits, 55 * 1193
  // = 65615 does not. The remainder of 79 is kept, and the next wrap comes at 110.
  EXPECT_EQ(chainedOn, (std::vector<int>{55, 110}));
}

TEST_F(TimerTest, AfterStopEveryInterruptIsPassedOn) {
  s.player.SavedTimerVector = machine::Vector{&CountChain, nullptr};
  s.timer.ChainAccumulator = 0;
  // The first addition gives 0xFFFF without a wrap; the second gives 0x1FFFE, which wraps to
  // 0xFFFE, and the rest of the 100 wrap as well.
  s.timer.ChainIncrement = 0xFFFF;
  chained = 0;
  for (int i = 0; i < 100; ++i) TimerHandler(s);
  EXPECT_EQ(chained, 99);  // the very first addition does not wrap
}

struct RampCase {
  uint8_t rampControl;
  bool refreshed;
};

class RampRefresh : public TimerTest, public ::testing::WithParamInterface<RampCase> {};

TEST_P(RampRefresh, WritesTheVolumeWordOnceARampHasReachedItsBound) {
  s.song.SongChannels = 2;
  Ch(1).volumeWord = 0xABC0;
  card.rampControl[1] = GetParam().rampControl;
  card.rampControl[2] = 0x01;  // beyond SongChannels: never looked at
  card.Clear();
  RefreshRampVolumes(s);
  std::vector<RegWrite> expected;
  // The ramp is stopped through register 0x0D before the volume goes to 0x09. The order is part of
  // what is checked.
  if (GetParam().refreshed) expected = {{1, 0x0D, 0x02}, {1, 0x09, 0xABC0}};
  const auto writes = card.Of(1);
  // An assertion, because the loop below indexes both lists by the same number.
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].reg, expected[i].reg);
    EXPECT_EQ(writes[i].value, expected[i].value);
  }
  EXPECT_TRUE(card.Of(2).empty());
}

// The volume is refreshed where bit 0 is set and bit 1 clear; bit 6 makes no difference.
INSTANTIATE_TEST_SUITE_P(Timer, RampRefresh,
                         ::testing::Values(RampCase{0x01, true}, RampCase{0x41, true}, RampCase{0x03, false},
                                           RampCase{0x00, false}, RampCase{0x43, false}));

TEST_F(TimerTest, OneSecondOfPlayAt125) {
  TestSong song;
  song.At(0, 0, 0) = EmptyCell;
  // Load and PlayerStart are called directly, since Start would give interrupt 08h back and the
  // simulated timer would then drive no ticks.
  Load(song);
  const uint32_t biosBefore = s.pc.BiosTickCount();
  PlayerStart(s);
  EXPECT_EQ(s.platform.GetVector(0x08), TimerHandlerVector(s));
  EXPECT_EQ(s.pc.pit().divisor, 1193u);
  // The clock counts timer input cycles, so PitHz of them make one second, about 1000 interrupts
  // at divisor 1193.
  s.pc.AdvanceTo(s.pc.Now() + machine::PitHz);
  // Fifty ticks are eight whole rows of six and two ticks more.
  EXPECT_EQ(s.seq.SongRow, 8);  // 50 ticks of 20 ms at speed 6
  EXPECT_NEAR(double(s.pc.BiosTickCount() - biosBefore), 18.2, 1.0);
  EXPECT_EQ(s.pc.pic().lost, 0u);
  PlayerStop(s);
}

TEST_F(TimerTest, TempoCommandSetsTheVeryNextTickInterval) {
  TestSong song;
  song.speed = 255;
  song.At(0, 0, 0) = Cell(NoNote, 0, 255, CmdSpeedTempo, 250);  // tick period 40
  Start(song);
  s.timer.TickPeriod = s.timer.TickCountdown = 80;
  int interrupts = 0, ticks = 0;
  std::vector<int> tickAt;
  while (ticks < 3) {
    const uint8_t before = s.seq.Tick;
    TimerHandler(s);
    ++interrupts;
    if (s.seq.Tick != before) {
      ++ticks;
      tickAt.push_back(interrupts);
    }
  }
  // The first tick comes after 80 / 4 = 20 interrupts and plays the command. The new period of 40
  // must apply to the countdown loaded in that same interrupt, giving steps of 10; applied one
  // tick later, it would give 20, 40, 50.
  EXPECT_EQ(tickAt, (std::vector<int>{20, 30, 40}));
}

}  // namespace
}  // namespace dubla::test

// Rows, orders and the pattern store's notifications as the ticks go by.
#include "player/sequencer.h"

#include <string>

#include "support/player_fixture.h"

namespace dubla::test {
namespace {

struct Visit {
  int order;
  int row;
  bool operator==(const Visit&) const = default;
  friend void PrintTo(const Visit& v, std::ostream* os) { *os << "(" << v.order << "," << v.row << ")"; }
};

// The store's notifications, recorded around the real default store.
struct StoreLog {
  std::vector<Visit> entered;  // position of every row read
  std::vector<int> enteredPatterns;
  std::vector<int> announced;
  int left = 0;
};
StoreLog* storeLog = nullptr;

void RecordEnter(MusicSystem& s, uint16_t pattern) {
  storeLog->entered.push_back({s.seq.SongOrder, s.seq.SongRow});
  storeLog->enteredPatterns.push_back(pattern);
}
void RecordLeave(MusicSystem&, uint16_t) { ++storeLog->left; }
void RecordAnnounce(MusicSystem&, uint16_t pattern) { storeLog->announced.push_back(pattern); }

class SequencerTest : public PlayerTest {
 protected:
  SequencerTest() {
    storeLog = &log;
    s.load.store.EnterPattern = RecordEnter;
    s.load.store.LeavePattern = RecordLeave;
    s.load.store.AnnouncePattern = RecordAnnounce;
  }
  ~SequencerTest() override { storeLog = nullptr; }

  // A song of empty patterns 0 to n - 1 with the given orders.
  TestSong Song(std::vector<uint8_t> orders, int patterns, uint16_t speed) {
    TestSong song;
    song.orders = std::move(orders);
    song.speed = speed;
    for (int p = 0; p < patterns; ++p) song.At(p, 0, 0) = EmptyCell;
    return song;
  }
  void StartLogged(TestSong& song) {
    Start(song);
    log = {};
  }
  Visit Position() const { return {s.seq.SongOrder, s.seq.SongRow}; }

  StoreLog log;
};

TEST_F(SequencerTest, EachRowLastsSpeedTicksAndIsReadOnTheTickItBegins) {
  TestSong song = Song({0}, 1, 6);
  StartLogged(song);
  std::vector<int> rows;
  std::vector<size_t> readsAfterTick;
  for (int tick = 0; tick < 13; ++tick) {
    SequencerTick(s);
    rows.push_back(s.seq.SongRow);
    readsAfterTick.push_back(log.entered.size());
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(readsAfterTick, (std::vector<size_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3}));
  EXPECT_EQ(log.left, 3);
}

TEST_F(SequencerTest, FirstRowAfterStartIsRowZeroAfterOneTickLength) {
  TestSong song = Song({0}, 1, 6);
  Load(song);
  PlayerStart(s);  // handler installed: time alone drives the ticks
  const uint64_t start = s.pc.Now();
  while (s.seq.Tick == 0) s.pc.WaitForEvent();
  EXPECT_EQ(Position(), (Visit{0, 0}));
  EXPECT_NEAR(machine::ClocksToSeconds(s.pc.Now() - start), 0.020, 0.0015);
  PlayerStop(s);
}

struct OrderCase {
  std::string name;
  std::vector<uint8_t> orders;
  std::vector<int> ordersPlayed;  // SongOrder on row 0 of four pattern passes
};

class OrderChoice : public SequencerTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderChoice, PassesOverEntriesThatNameNoPattern) {
  TestSong song = Song(GetParam().orders, 2, 1);
  StartLogged(song);
  std::vector<int> played;
  for (int pass = 0; pass < 4; ++pass) {
    Ticks(RowsPerPattern);
    played.push_back(log.entered[size_t(pass) * RowsPerPattern].order);
  }
  EXPECT_EQ(played, GetParam().ordersPlayed);
  for (const Visit& v : log.entered) EXPECT_LT(v.order, int(std::max<size_t>(GetParam().orders.size(), 1)));
}

INSTANTIATE_TEST_SUITE_P(Orders, OrderChoice,
                         ::testing::Values(OrderCase{"SkipMarkerBetween", {0, 254, 1}, {0, 2, 0, 2}},
                                           OrderCase{"SkipMarkerFirst", {254, 0, 1}, {1, 2, 1, 2}},
                                           OrderCase{"NoOrders", {}, {0, 0, 0, 0}},
                                           OrderCase{"HighEntriesLikeSkipMarkers", {0, 200, 255, 1}, {0, 3, 0, 3}},
                                           OrderCase{"EndMarkerFirst", {255, 1}, {1, 1, 1, 1}}),
                         ByName{});

TEST_F(SequencerTest, SongOfSkipMarkersOnlyStaysWhereItIs) {
  TestSong song = Song({254, 254, 200}, 1, 6);
  StartLogged(song);
  card.Clear();
  Ticks(50);
  EXPECT_EQ(Position(), (Visit{0, 0}));
  EXPECT_TRUE(log.entered.empty());
  EXPECT_TRUE(card.Writes().empty());
}

TEST_F(SequencerTest, OrderWithoutStoredPatternPlaysAsEmptyRows) {
  TestSong song = Song({0, 5}, 1, 1);  // pattern 5 was never stored
  song.At(0, 0, 0) = Cell(0x40, 1);
  SetSample(1, 1000);
  StartLogged(song);
  Ticks(3 * RowsPerPattern);
  EXPECT_EQ(log.entered.size(), size_t(3 * RowsPerPattern));
  EXPECT_EQ(log.entered[RowsPerPattern], (Visit{1, 0}));
}

TEST_F(SequencerTest, BreakOnLastOrderContinuesAtOrderZeroOnTheNextTick) {
  TestSong song = Song({0, 1}, 2, 3);
  song.At(1, 0, 0) = Cell(NoNote, 0, 255, CmdPatternBreak, 0x12);
  StartLogged(song);
  Rows(RowsPerPattern);  // all of order 0
  SequencerTick(s);      // order 1, row 0: the break is read
  EXPECT_EQ(Position(), (Visit{1, 0}));
  std::vector<Visit> seen;
  for (int t = 0; t < 6; ++t) {
    SequencerTick(s);
    seen.push_back(Position());
  }
  EXPECT_EQ(seen, (std::vector<Visit>{{0, 12}, {0, 12}, {0, 12}, {0, 12}, {0, 12}, {0, 13}}));
  EXPECT_EQ(log.entered[log.entered.size() - 2], (Visit{0, 12}));
}

struct JumpCase {
  std::string name;
  PatternCell channel0;
  PatternCell channel1;
  Visit next;
};

class JumpAndBreak : public SequencerTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpAndBreak, BreakKeepsItsRowAndTheHigherChannelGivesTheOrder) {
  TestSong song = Song({0, 1, 2, 3}, 4, 2);
  song.At(0, 0, 0) = GetParam().channel0;
  song.At(0, 0, 1) = GetParam().channel1;
  StartLogged(song);
  Rows(2);
  ASSERT_EQ(log.entered.size(), 2u);
  EXPECT_EQ(log.entered[1], GetParam().next);
}

const PatternCell JumpTo2 = Cell(NoNote, 0, 255, CmdPositionJump, 2);
const PatternCell BreakTo5 = Cell(NoNote, 0, 255, CmdPatternBreak, 0x05);

INSTANTIATE_TEST_SUITE_P(
    Rows, JumpAndBreak,
    ::testing::Values(JumpCase{"JumpAlone", JumpTo2, EmptyCell, {2, 0}},
                      JumpCase{"BreakAlone", EmptyCell, BreakTo5, {1, 5}},
                      JumpCase{"JumpThenBreak", JumpTo2, BreakTo5, {1, 5}},
                      JumpCase{"BreakThenJump", BreakTo5, JumpTo2, {2, 5}},
                      JumpCase{"JumpPastSongIgnored", Cell(NoNote, 0, 255, CmdPositionJump, 4), EmptyCell, {0, 1}}),
    ByName{});

struct DelayCase {
  std::string name;
  PatternCell channel0, channel1;  // on row 0 of order 0
  uint16_t speed;
  std::vector<Visit> shown;    // position after each tick
  std::vector<int> readTicks;  // the ticks, from 1, on which a row is read
  friend void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }
};

class PatternDelay : public SequencerTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(PatternDelay, HoldsTheRowForOnePlusYRowLengths) {
  const DelayCase& c = GetParam();
  TestSong song = Song({0, 1}, 2, c.speed);
  song.At(0, 0, 0) = c.channel0;
  song.At(0, 0, 1) = c.channel1;
  StartLogged(song);
  std::vector<Visit> shown;
  std::vector<int> readTicks;
  for (int tick = 1; tick <= int(c.shown.size()); ++tick) {
    const size_t reads = log.entered.size();
    SequencerTick(s);
    shown.push_back(Position());
    if (log.entered.size() > reads) readTicks.push_back(tick);
  }
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(readTicks, c.readTicks);
  // Each row is read where the tick that reads it leaves the position.
  for (size_t k = 0; k < readTicks.size() && k < log.entered.size(); ++k)
    EXPECT_EQ(log.entered[k], shown[size_t(readTicks[k] - 1)]) << "read " << k;
}

const PatternCell Delay2 = Cell(NoNote, 0, 255, CmdExtended, 0xE2);

INSTANTIATE_TEST_SUITE_P(
    Rows, PatternDelay,
    ::testing::Values(
        // Speed 2: row 0 for 2 + 2 * 2 ticks, row 1 read on the seventh.
        DelayCase{
            "Alone", Delay2, EmptyCell, 2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 1}}, {1, 7}},
        DelayCase{
            "Zero", Cell(NoNote, 0, 255, CmdExtended, 0xE0), EmptyCell, 2, {{0, 0}, {0, 0}, {0, 1}, {0, 1}}, {1, 3}},
        // The break's target shows one tick after the row is read and is played after the delay.
        DelayCase{"WithBreak",
                  Delay2,
                  Cell(NoNote, 0, 255, CmdPatternBreak, 0x03),
                  3,
                  {{0, 0}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}},
                  {1, 10}}),
    ByName{});

TEST_F(SequencerTest, SpeedZeroFreezesPositionRowsAndTickEffects) {
  TestSong song = Song({0}, 1, 2);
  song.At(0, 1, 0) = Cell(NoNote, 0, 255, CmdSpeedTempo, 0);
  song.At(0, 1, 1) = Cell(NoNote, 0, 255, CmdPortaDown, 0x10);
  StartLogged(song);
  Ticks(3);
  const uint16_t period = Ch(1).period;
  Ticks(100);
  EXPECT_EQ(Position(), (Visit{0, 1}));
  EXPECT_EQ(log.entered.size(), 2u);
  EXPECT_EQ(Ch(1).period, period);
}

TEST_F(SequencerTest, BreakPastRow63IsShownThenMovesToTheOrderAfter) {
  TestSong song = Song({0, 1, 2}, 3, 2);
  song.At(0, 0, 0) = Cell(NoNote, 0, 255, CmdPatternBreak, 0x99);
  StartLogged(song);
  Ticks(2);
  EXPECT_EQ(Position(), (Visit{1, 99}));
  SequencerTick(s);
  EXPECT_EQ(log.entered.back(), (Visit{2, 0}));
}

struct LoopCase {
  std::string name;
  std::vector<std::pair<int, uint8_t>> loops;  // row, E6y parameter
  std::vector<int> rowsPlayed;
};

class PatternLoop : public SequencerTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PatternLoop, RepeatsFromTheLoopStart) {
  TestSong song = Song({0}, 1, 1);
  for (auto [row, param] : GetParam().loops) song.At(0, row, 0) = Cell(NoNote, 0, 255, CmdExtended, param);
  StartLogged(song);
  Ticks(int(GetParam().rowsPlayed.size()));
  std::vector<int> rows;
  for (const Visit& v : log.entered) rows.push_back(v.row);
  EXPECT_EQ(rows, GetParam().rowsPlayed);
}

INSTANTIATE_TEST_SUITE_P(Rows, PatternLoop,
                         ::testing::Values(LoopCase{"FourPasses", {{4, 0x60}, {8, 0x63}}, {0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                                           4, 5, 6, 7, 8, 4, 5, 6, 7,
                                                                                           8, 4, 5, 6, 7, 8, 9, 10}},
                                           LoopCase{"NoStartMarker", {{0, 0x62}}, {0, 0, 0, 1, 2}}),
                         ByName{});

TEST_F(SequencerTest, AnnouncesTheNextPatternOnTheLastRowAndOnJumps) {
  TestSong song = Song({1, 0}, 2, 3);
  song.At(0, 5, 2) = JumpTo2;  // pattern 0 is order 1: jump to order 2 is past the song, ignored
  song.At(0, 6, 2) = Cell(NoNote, 0, 255, CmdPositionJump, 0);
  Load(song);
  log = {};
  PlayerStart(s);
  s.platform.SetVector(0x08, s.player.SavedTimerVector);
  EXPECT_EQ(log.announced, (std::vector<int>{1}));
  EXPECT_EQ(log.enteredPatterns, (std::vector<int>{1}));

  log = {};
  Rows(RowsPerPattern - 1);
  EXPECT_TRUE(log.announced.empty());
  Rows(1);  // row 63 of order 0: pattern of order 1 announced on each tick
  EXPECT_EQ(log.announced, (std::vector<int>{0, 0, 0}));

  log = {};
  Rows(6);  // order 1 up to row 5, whose jump is ignored
  EXPECT_TRUE(log.announced.empty());
  SequencerTick(s);  // row 6: the jump back to order 0 is read
  EXPECT_EQ(log.announced, (std::vector<int>{1, 1}));
  log = {};
  SequencerTick(s);  // at the target already, the jump still pending
  EXPECT_EQ(log.announced, (std::vector<int>{1}));
}

TEST_F(SequencerTest, PositionEventOnEveryChange) {
  TestSong song = Song({0}, 1, 3);
  int events = 0;
  s.events.position = [&] { ++events; };
  StartLogged(song);
  Rows(10);
  EXPECT_EQ(events, 9);  // rows 1 to 9; row 0 was already shown
}

}  // namespace
}  // namespace dubla::test

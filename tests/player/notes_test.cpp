// Note triggering: periods, which voices start, re-level or wait, and where.
#include "player/notes.h"

#include <string>

#include "support/player_fixture.h"

namespace dubla::test {
namespace {

struct PeriodCase {
  uint8_t note;
  uint32_t c4Speed;
  uint16_t format;
  uint16_t period;
};

class NotePeriods : public PlayerTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(NotePeriods, FollowTheFormatsRounding) {
  s.song.SongFormat = GetParam().format;
  EXPECT_EQ(NotePeriod(s, GetParam().note, GetParam().c4Speed), GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(Notes, NotePeriods,
                         ::testing::Values(PeriodCase{0x40, 8363, FormatMod, 1712},   // C-4
                                           PeriodCase{0x49, 8363, FormatMod, 1016},
                                           PeriodCase{0x5B, 8363, FormatS3m, 453},    // B-5
                                           PeriodCase{0x5B, 8000, FormatS3m, 473},    // shift first
                                           PeriodCase{0x5B, 8000, FormatMod, 474},    // multiply first
                                           PeriodCase{0x3C, 8363, FormatMod, 3424},   // semitone 12 reads C
                                           PeriodCase{0x4F, 8363, FormatS3m, 1712},   // semitone 15 reads C
                                           PeriodCase{0x40, 0, FormatS3m, 1712},      // rate 0 plays as 8363
                                           PeriodCase{0x00, 4000, FormatMod, 32000},  // clamped high
                                           PeriodCase{0x9B, 60000, FormatS3m, 5}));   // clamped low

// Sample 1: one-shot, 1000 bytes, volume 40. Sample 2: looped 100 to 1500 of 2000, volume 50.
class TriggerTest : public PlayerTest {
 protected:
  TriggerTest() {
    SetSample(1, 1000, 40);
    SetSample(2, 2000, 50, 100, 1500);
  }
  // Row 0 sets channel 0 going with the given cell; row 1 holds the cell under test.
  void PlayRows(const PatternCell& first, const PatternCell& second, int speed = 1) {
    song.speed = uint16_t(speed);
    song.At(0, 0, 0) = first;
    song.At(0, 1, 0) = second;
    Start(song);
    Rows(1);
    card.Clear();
    SequencerTick(s);
  }
  TestSong song;
};

struct DecisionCase {
  std::string name;
  PatternCell cell;  // row 1, after C-4 with sample 1 at volume 20 on row 0
  bool started;
  int volume;
  int sample;
  int period;
  int targetPeriod;
};

class Decisions : public TriggerTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decisions, StartLevelOrDelay) {
  const DecisionCase& c = GetParam();
  PlayRows(Cell(0x40, 1, 20), c.cell);
  EXPECT_EQ(card.Runs(0) > 0, c.started);
  EXPECT_EQ(Ch(0).volume, c.volume);
  EXPECT_EQ(Ch(0).sample, c.sample);
  EXPECT_EQ(Ch(0).period, c.period);
  EXPECT_EQ(Ch(0).targetPeriod, c.targetPeriod);
  if (c.started) {
    EXPECT_EQ(card.Last(0, 0x01), GusPeriodToFrequency(s, c.period));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, Decisions,
    ::testing::Values(
        DecisionCase{"NoteSameInstrument", Cell(0x50, 1), true, 40, 1, 856, 856},
        DecisionCase{"InstrumentAloneSame", Cell(NoNote, 1), false, 40, 1, 1712, 1712},
        DecisionCase{"InstrumentAloneOther", Cell(NoNote, 2), true, 50, 2, 1712, 1712},
        DecisionCase{"NoteAlone", Cell(0x50), true, 20, 1, 856, 856},
        DecisionCase{"TonePortaWithNote", Cell(0x50, 0, 255, CmdTonePorta, 0x10), false, 20, 1, 1712, 856},
        DecisionCase{"TonePortaOtherInstrument", Cell(0x50, 2, 255, CmdTonePorta, 0x10), true, 50, 2, 1712, 856},
        DecisionCase{"TonePortaSlideWithNote", Cell(0x50, 0, 255, CmdTonePortaSlide, 0x01), false, 19, 1, 1712, 856},
        DecisionCase{"NoteDelayed", Cell(0x50, 1, 255, CmdExtended, 0xD2), false, 40, 1, 856, 856},
        DecisionCase{"DelayZeroRestarts", Cell(NoNote, 1, 255, CmdExtended, 0xD0), true, 40, 1, 1712, 1712},
        DecisionCase{"CutAtOnce", Cell(0x50, 1, 255, CmdExtended, 0xC0), false, 40, 1, 856, 856},
        DecisionCase{"VolumeColumn64", Cell(0x50, 1, 64), true, 64, 1, 856, 856},
        DecisionCase{"VolumeColumn65ClampedAfterStart", Cell(0x50, 1, 65), true, 64, 1, 856, 856},
        DecisionCase{"SetVolumeWithNote", Cell(0x50, 1, 10, CmdSetVolume, 0x50), true, 64, 1, 856, 856},
        DecisionCase{"FinetuneForThisNote", Cell(0x40, 1, 255, CmdExtended, 0x58), true, 40, 1, 1813, 1813}),
    ByName{});

TEST_F(TriggerTest, StartedVoiceRampsUpFromTheQuietLevel) {
  PlayRows(Cell(0x40, 1, 20), Cell(0x50, 2, 64));
  const auto ramps = card.Ramps(0);
  ASSERT_FALSE(ramps.empty());
  EXPECT_EQ(ramps.back(), (Ramp{0x4E, GusVolumeWord(64, s.song.GlobalVolume) >> 8}));
  EXPECT_EQ(Ch(0).volumeWord, GusVolumeWord(64, s.song.GlobalVolume));
}

TEST_F(TriggerTest, LevelOnlyRampsFromTheOldToTheNewWord) {
  PlayRows(Cell(0x40, 1, 20), Cell(NoNote, 1));
  EXPECT_EQ(
      card.Ramps(0),
      (std::vector<Ramp>{{GusVolumeWord(20, s.song.GlobalVolume) >> 8, GusVolumeWord(40, s.song.GlobalVolume) >> 8}}));
}

TEST_F(TriggerTest, VolumeColumnAbove64StartsAtTheDefaultLevel) {
  PlayRows(Cell(0x40, 1), Cell(0x50, 1, 65));
  const int w40 = GusVolumeWord(40, s.song.GlobalVolume) >> 8, w64 = GusVolumeWord(64, s.song.GlobalVolume) >> 8;
  EXPECT_EQ(card.Ramps(0), (std::vector<Ramp>{{0x4E, w40}, {w40, w64}}));
}

TEST_F(TriggerTest, CutAtOnceStopsTheVoiceThenLevelsAndRampsDown) {
  PlayRows(Cell(0x40, 1), Cell(0x50, 1, 255, CmdExtended, 0xC0));
  EXPECT_EQ(card.Stops(0), 1);
  const int w40 = GusVolumeWord(40, s.song.GlobalVolume) >> 8;
  EXPECT_EQ(card.Ramps(0), (std::vector<Ramp>{{w40, w40}, {w40, 0x40}}));
  EXPECT_EQ(Ch(0).volumeWord, 0);
}

TEST_F(TriggerTest, DelayedNoteSendsNothingOnItsRow) {
  PlayRows(Cell(0x40, 1), Cell(0x50, 1, 255, CmdExtended, 0xD2), 6);
  EXPECT_TRUE(card.Of(0).empty());
}

struct AddressCase {
  std::string name;
  PatternCell cell;
  uint32_t current, loopStart, end;  // offsets from the sample's start
  int mode;
};

class StartAddresses : public TriggerTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(StartAddresses, OfOneShotAndLoopedSamples) {
  const AddressCase& c = GetParam();
  PlayRows(EmptyCell, c.cell);
  const uint32_t a = SampleBase(c.cell.instrument);
  EXPECT_EQ(card.Address(0, 0x0A), a + c.current);
  EXPECT_EQ(card.Address(0, 0x02), a + c.loopStart);
  EXPECT_EQ(card.Address(0, 0x04), a + c.end);
  EXPECT_EQ(card.Last(0, 0x00), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, StartAddresses,
    ::testing::Values(AddressCase{"OneShot", Cell(0x40, 1), 2, 2, 1000, 0},
                      AddressCase{"Looped", Cell(0x40, 2), 2, 100, 1500, 8},
                      AddressCase{"OneShotOffset", Cell(0x40, 1, 255, CmdSampleOffset, 3), 768, 768, 1000, 0},
                      AddressCase{"LoopedOffset", Cell(0x40, 2, 255, CmdSampleOffset, 3), 768, 100, 1500, 8},
                      AddressCase{"OffsetPastEnd", Cell(0x40, 1, 255, CmdSampleOffset, 0xFF), 1000, 1000, 1000, 0}),
    ByName{});

TEST_F(TriggerTest, SampleOffsetWithoutNoteMovesTheRunningVoice) {
  PlayRows(Cell(0x40, 2), Cell(NoNote, 0, 255, CmdSampleOffset, 4));
  EXPECT_EQ(card.Runs(0), 0);
  EXPECT_EQ(card.Address(0, 0x0A), SampleBase(2) + 1024);
}

TEST_F(TriggerTest, SetVolumeWithoutNoteSetsTheOldWordThenRamps) {
  PlayRows(Cell(0x40, 1), Cell(NoNote, 0, 30, CmdSetVolume, 0x20));
  const uint16_t oldWord = GusVolumeWord(40, s.song.GlobalVolume), newWord = GusVolumeWord(32, s.song.GlobalVolume);
  EXPECT_EQ(Ch(0).volume, 32);
  const auto writes = card.Of(0);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[1].reg, 0x09);
  EXPECT_EQ(writes[1].value, oldWord);
  EXPECT_EQ(card.Ramps(0), (std::vector<Ramp>{{oldWord >> 8, newWord >> 8}}));
}

TEST_F(TriggerTest, NoteWithSetVolumeIsLeftAloneByTheRowEffects) {
  PlayRows(Cell(0x40, 1), Cell(0x40, 1, 10, CmdSetVolume, 0x30));
  EXPECT_EQ(Ch(0).volume, 0x30);
  EXPECT_EQ(Ch(0).rowHandled, 0);
  EXPECT_EQ(card.Ramps(0).size(), 1u);  // the start's ramp only
}

TEST_F(TriggerTest, NoteCutStopsOnItsRowOnlyAndKeepsTheBaseNote) {
  song.At(0, 2, 0) = EmptyCell;
  song.At(0, 3, 0) = Cell(NoNote, 2);
  PlayRows(Cell(0x50, 1), Cell(NoteCut));
  EXPECT_EQ(card.Stops(0), 1);
  EXPECT_EQ(Ch(0).baseNote, 0x50);
  card.Clear();
  SequencerTick(s);
  EXPECT_EQ(card.Stops(0), 0);
  SequencerTick(s);  // a different instrument alone: the current period
  EXPECT_EQ(card.Runs(0), 1);
  EXPECT_EQ(card.Last(0, 0x01), GusPeriodToFrequency(s, 856));
}

TEST_F(TriggerTest, NoteCutWithInstrumentStopsOnEveryRowUntilANewNote) {
  song.At(0, 4, 0) = Cell(0x40);
  PlayRows(Cell(0x50, 1), Cell(NoteCut, 1));
  EXPECT_EQ(Ch(0).baseNote, NoteCut);
  card.Clear();
  Ticks(2);
  EXPECT_EQ(card.Stops(0), 2);
  card.Clear();
  SequencerTick(s);  // row 4: a new note
  EXPECT_EQ(card.Stops(0), 0);
  EXPECT_EQ(card.Runs(0), 1);
}

TEST_F(TriggerTest, InstrumentAloneAfterResetPlaysMiddleC) {
  PlayRows(EmptyCell, Cell(NoNote, 1));
  EXPECT_EQ(Ch(0).period, 1712);
  EXPECT_EQ(card.Last(0, 0x01), GusPeriodToFrequency(s, 1712));
}

struct DamagedCase {
  std::string name;
  uint8_t instrument;
  int volume;
  int period;
};

class DamagedSamples : public TriggerTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSamples, PlayWithoutFault) {
  SetSample(3, 500, 64, 0, 0, 0);  // rate 0
  SetSample(4, 500, 200);          // volume past 64
  PlayRows(EmptyCell, Cell(0x40, GetParam().instrument));
  EXPECT_EQ(Ch(0).volume, GetParam().volume);
  EXPECT_EQ(Ch(0).period, GetParam().period);
  EXPECT_EQ(Ch(0).volumeWord, GusVolumeWord(uint16_t(GetParam().volume), s.song.GlobalVolume));
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedSamples,
                         ::testing::Values(DamagedCase{"RateZero", 3, 64, 1712}, DamagedCase{"LoudVolume", 4, 64, 1712},
                                           DamagedCase{"PastTheTable", 150, 0, 1712},
                                           DamagedCase{"RecordZero", 0, 0, 1712}),
                         ByName{});

}  // namespace
}  // namespace dubla::test

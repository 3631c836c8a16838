// Row effects and tick effects, observed tick by tick on the voice registers.
#include "player/effects.h"

#include <functional>
#include <string>

#include "support/player_fixture.h"

namespace dubla::test {
namespace {

// Sample 1: one-shot, 1000 bytes. Sample 2: looped 100 to 1500 of 2000.
// Row 0 plays C-4 with sample 1 at volume 32; row 1 holds the cell under test.
class EffectsTest : public PlayerTest {
 protected:
  EffectsTest() {
    SetSample(1, 1000, 64);
    SetSample(2, 2000, 64, 100, 1500);
  }
  void Begin(const PatternCell& row1, int speed, uint16_t format = FormatMod,
             const std::function<void()>& afterRow0 = {}) {
    song.speed = uint16_t(speed);
    song.format = format;
    song.At(0, 0, 0) = Cell(0x40, 1, 32);
    song.At(0, 1, 0) = row1;
    Start(song);
    Rows(1);
    if (afterRow0) afterRow0();
    card.Clear();
  }
  // Runs n ticks and gives probe's value after each, the card log holding that tick's writes.
  std::vector<int> Trace(int n, const std::function<int()>& probe) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      card.Clear();
      SequencerTick(s);
      out.push_back(probe());
    }
    return out;
  }
  // Ticks (from row 1's first) on which channel 0's voice got a write to a register.
  std::vector<int> TicksWriting(int n, uint8_t reg) {
    std::vector<int> ticks;
    const auto counts = Trace(n, [&] { return card.Count(0, reg); });
    for (int i = 0; i < n; ++i)
      if (counts[size_t(i)]) ticks.push_back(i);
    return ticks;
  }
  int SentFrequency() const { return card.Last(0, 0x01); }
  std::vector<int> Frequencies(const std::vector<int>& periods) {
    std::vector<int> out;
    out.reserve(periods.size());
    for (int p : periods) out.push_back(p < 0 ? -1 : GusPeriodToFrequency(s, uint32_t(p)));
    return out;
  }
  TestSong song;
};

struct PitchCase {
  std::string name;
  PatternCell cell;
  int startPeriod;  // -1: as row 0 left it
  int targetPeriod;
  int vibratoPos;
  std::vector<int> sent;  // period sent on each tick, -1 for none
  int periodAfter;
};

class PitchEffects : public EffectsTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(PitchEffects, SendTheirPeriodEachTick) {
  const PitchCase& c = GetParam();
  Begin(c.cell, 4, FormatMod, [&] {
    if (c.startPeriod >= 0) Ch(0).period = uint16_t(c.startPeriod);
    if (c.targetPeriod >= 0) Ch(0).targetPeriod = uint16_t(c.targetPeriod);
    if (c.vibratoPos >= 0) Ch(0).vibratoPos = uint8_t(c.vibratoPos);
  });
  EXPECT_EQ(Trace(4, [&] { return SentFrequency(); }), Frequencies(c.sent));
  EXPECT_EQ(Ch(0).period, c.periodAfter);
}

const PatternCell Porta(uint8_t command, uint8_t param) { return Cell(NoNote, 0, 255, command, param); }

INSTANTIATE_TEST_SUITE_P(
    Commands, PitchEffects,
    ::testing::Values(
        PitchCase{"PortaUpStopsAt5", Porta(CmdPortaUp, 0xFF), 600, -1, -1, {-1, 5, 5, 5}, 5},
        PitchCase{"PortaDownStopsAt32000", Porta(CmdPortaDown, 0xFF), 31000, -1, -1, {-1, 32000, 32000, 32000}, 32000},
        PitchCase{"TonePortaReachesTarget", Porta(CmdTonePorta, 0x10), 1712, 1600, -1, {-1, 1648, 1600, 1600}, 1600},
        PitchCase{"TonePortaUpward", Porta(CmdTonePorta, 0x40), 1600, 1712, -1, {-1, 1712, 1712, 1712}, 1712},
        PitchCase{"VibratoPeak", Porta(CmdVibrato, 0x0F), -1, -1, 16, {1772, 1772, 1772, 1772}, 1712},
        PitchCase{"VibratoTrough", Porta(CmdVibrato, 0x0F), -1, -1, 48, {1652, 1652, 1652, 1652}, 1712},
        PitchCase{"VibratoClampedAt5", Porta(CmdVibrato, 0x0F), 40, -1, 48, {5, 5, 5, 5}, 40},
        PitchCase{"VibratoMoves",
                  Porta(CmdVibrato, 0x8F),
                  -1,
                  -1,
                  0,
                  {1712, 1712 + 15 * 45 / 16, 1772, 1712 + 15 * 45 / 16},
                  1712},
        PitchCase{"ArpeggioChord", Cell(0x40, 0, 255, CmdArpeggio, 0x47), -1, -1, -1, {1712, 1356, 1140, 1712}, 1712},
        PitchCase{
            "ArpeggioIntoNextOctave", Cell(0x4B, 0, 255, CmdArpeggio, 0x10), -1, -1, -1, {907, 856, 907, 907}, 907},
        PitchCase{"FinePortaUp", Porta(CmdExtended, 0x12), -1, -1, -1, {1704, -1, -1, -1}, 1704},
        PitchCase{"FinePortaDown", Porta(CmdExtended, 0x22), -1, -1, -1, {1720, -1, -1, -1}, 1720}),
    ByName{});

TEST_F(EffectsTest, ArpeggioReturnsToItsBaseNoteOnTheNextRow) {
  song.At(0, 2, 0) = EmptyCell;
  Begin(Cell(0x40, 0, 255, CmdArpeggio, 0x47), 2);
  Ticks(2);
  EXPECT_EQ(Ch(0).note, 0x44);
  SequencerTick(s);
  EXPECT_EQ(Ch(0).note, 0x40);
  EXPECT_EQ(Ch(0).period, 1712);
  EXPECT_EQ(SentFrequency(), GusPeriodToFrequency(s, 1712));
}

TEST_F(EffectsTest, ArpeggioBeyondTheTableSendsNoZeroPeriod) {
  Begin(Cell(NoNote, 0, 255, CmdArpeggio, 0xFF), 3, FormatS3m, [&] { Ch(0).note = 0xFB; });
  Ticks(3);
  EXPECT_GE(Ch(0).period, MinPeriod);
}

struct S3mPortaCase {
  std::string name;
  PatternCell cell;
  std::vector<int> periods;  // after each tick
};

class S3mPorta : public EffectsTest, public ::testing::WithParamInterface<S3mPortaCase> {};

TEST_P(S3mPorta, FineExtraFineAndOrdinary) {
  Begin(GetParam().cell, 3, FormatS3m);
  EXPECT_EQ(Trace(3, [&] { return int(Ch(0).period); }), GetParam().periods);
}

INSTANTIATE_TEST_SUITE_P(Commands, S3mPorta,
                         ::testing::Values(S3mPortaCase{"DownFine", Porta(CmdS3mPortaDown, 0xF2), {1720, 1720, 1720}},
                                           S3mPortaCase{
                                               "DownExtraFine", Porta(CmdS3mPortaDown, 0xE2), {1714, 1714, 1714}},
                                           S3mPortaCase{"Down", Porta(CmdS3mPortaDown, 0x02), {1712, 1720, 1728}},
                                           S3mPortaCase{"UpFine", Porta(CmdS3mPortaUp, 0xF2), {1704, 1704, 1704}},
                                           S3mPortaCase{"UpExtraFine", Porta(CmdS3mPortaUp, 0xE2), {1710, 1710, 1710}},
                                           S3mPortaCase{"Up", Porta(CmdS3mPortaUp, 0x02), {1712, 1704, 1696}}),
                         ByName{});

struct VolumeCase {
  std::string name;
  PatternCell cell;
  uint16_t format;
  std::vector<int> volumes;  // after each tick, from 32
};

class VolumeEffects : public EffectsTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeEffects, SlideOrSetTheLevel) {
  Begin(GetParam().cell, 3, GetParam().format);
  EXPECT_EQ(Trace(3, [&] { return int(Ch(0).volume); }), GetParam().volumes);
  EXPECT_EQ(Ch(0).volumeWord, GusVolumeWord(Ch(0).volume, s.song.GlobalVolume));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, VolumeEffects,
    ::testing::Values(VolumeCase{"SlideDown", Porta(CmdVolumeSlide, 0x04), FormatMod, {32, 28, 24}},
                      VolumeCase{"SlideUp", Porta(CmdVolumeSlide, 0x40), FormatMod, {32, 36, 40}},
                      VolumeCase{"VibratoSlide", Porta(CmdVibratoSlide, 0x02), FormatMod, {30, 28, 26}},
                      VolumeCase{"TonePortaSlide", Porta(CmdTonePortaSlide, 0x20), FormatMod, {34, 36, 38}},
                      VolumeCase{"FineUp", Porta(CmdExtended, 0xA3), FormatMod, {35, 35, 35}},
                      VolumeCase{"FineDown", Porta(CmdExtended, 0xB3), FormatMod, {29, 29, 29}},
                      VolumeCase{"VolumeColumn", Cell(NoNote, 0, 10), FormatS3m, {10, 10, 10}},
                      VolumeCase{"VolumeColumnClamped", Cell(NoNote, 0, 99), FormatS3m, {64, 64, 64}},
                      VolumeCase{"S3mD0F", Porta(CmdS3mVolumeSlide, 0x0F), FormatS3m, {32, 17, 2}},
                      VolumeCase{"S3mDF0", Porta(CmdS3mVolumeSlide, 0xF0), FormatS3m, {32, 47, 62}},
                      VolumeCase{"S3mDFF", Porta(CmdS3mVolumeSlide, 0xFF), FormatS3m, {17, 17, 17}},
                      VolumeCase{"S3mDF1", Porta(CmdS3mVolumeSlide, 0xF1), FormatS3m, {31, 31, 31}},
                      VolumeCase{"S3mD1F", Porta(CmdS3mVolumeSlide, 0x1F), FormatS3m, {33, 33, 33}},
                      VolumeCase{
                          "SetVolumeWinsOverColumn", Cell(NoNote, 0, 10, CmdSetVolume, 50), FormatMod, {50, 50, 50}}),
    ByName{});

TEST_F(EffectsTest, NoteCutOnItsTick) {
  Begin(Porta(CmdExtended, 0xC3), 6);
  const auto cuts = Trace(6, [&] {
    for (const Ramp& r : card.Ramps(0))
      if (r.to == 0x40) return 1;
    return 0;
  });
  EXPECT_EQ(cuts, (std::vector<int>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(Ch(0).volumeWord, 0);
  EXPECT_EQ(Ch(0).command, CmdNone);
}

struct DelayCase {
  std::string name;
  uint8_t instrument;
  uint32_t loopStart, end;  // offsets from the sample's start
  int mode;
};

class NoteDelay : public EffectsTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(NoteDelay, StartsOnItsTickAtFullLevel) {
  const DelayCase& c = GetParam();
  Begin(Cell(0x50, c.instrument, 255, CmdExtended, 0xD2), 6);
  Ticks(2);
  EXPECT_EQ(card.Count(0, 0x0A), 0);
  card.Clear();
  SequencerTick(s);  // tick 2
  const uint32_t a = SampleBase(c.instrument);
  EXPECT_EQ(card.Address(0, 0x0A), a + 2);
  EXPECT_EQ(card.Address(0, 0x02), a + c.loopStart);
  EXPECT_EQ(card.Address(0, 0x04), a + c.end);
  EXPECT_EQ(card.Last(0, 0x00), c.mode);
  EXPECT_EQ(card.Last(0, 0x09), GusVolumeWord(64, s.song.GlobalVolume));
  EXPECT_EQ(card.Last(0, 0x01), GusPeriodToFrequency(s, 856));
  EXPECT_TRUE(card.Ramps(0).empty());
  card.Clear();
  Ticks(3);
  EXPECT_EQ(card.Count(0, 0x0A), 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, NoteDelay,
                         ::testing::Values(DelayCase{"OneShot", 1, 0, 1001, 0}, DelayCase{"Looped", 2, 100, 1499, 8}),
                         ByName{});

TEST_F(EffectsTest, NoteDelayLongerThanTheRowNeverStarts) {
  Begin(Cell(0x50, 1, 255, CmdExtended, 0xD2), 2);
  EXPECT_TRUE(TicksWriting(2, 0x0A).empty());
}

struct RetriggerCase {
  std::string name;
  PatternCell cell;
  int speed;
  PatternCell otherChannel;
  int ticks;
  std::vector<int> restarts;
};

class Retrigger : public EffectsTest, public ::testing::WithParamInterface<RetriggerCase> {};

TEST_P(Retrigger, RestartsTheSampleOnItsTicks) {
  const RetriggerCase& c = GetParam();
  song.At(0, 1, 1) = c.otherChannel;
  Begin(c.cell, c.speed);
  EXPECT_EQ(TicksWriting(c.ticks, 0x0A), c.restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, Retrigger,
    ::testing::Values(
        RetriggerCase{"E93", Porta(CmdExtended, 0x93), 6, EmptyCell, 6, {2, 5}},
        RetriggerCase{"E91", Porta(CmdExtended, 0x91), 4, EmptyCell, 4, {0, 1, 2, 3}},
        RetriggerCase{"E90WrapsTo255", Porta(CmdExtended, 0x90), 200, Porta(CmdExtended, 0xE1), 400, {255}},
        RetriggerCase{"Q03", Porta(CmdRetrigger, 0x03), 6, EmptyCell, 6, {2, 5}},
        RetriggerCase{"Q00WrapsTo255", Porta(CmdRetrigger, 0x00), 200, Porta(CmdExtended, 0xE1), 400, {255}}),
    ByName{});

TEST_F(EffectsTest, RetriggerRowsInARowKeepCounting) {
  song.At(0, 2, 0) = Porta(CmdRetrigger, 0x03);
  Begin(Porta(CmdRetrigger, 0x03), 4);
  EXPECT_EQ(TicksWriting(8, 0x0A), (std::vector<int>{2, 5}));
}

TEST_F(EffectsTest, RetriggerAfterAnotherCommandCountsAfresh) {
  song.At(0, 2, 0) = Porta(CmdRetrigger, 0x03);
  Begin(Porta(CmdVolumeSlide, 0x01), 4);
  EXPECT_EQ(TicksWriting(8, 0x0A), (std::vector<int>{6}));
}

struct RetriggerVolumeCase {
  std::string name;
  uint8_t param;
  uint16_t startVolume;
  std::vector<int> volumes;
};

class RetriggerVolume : public EffectsTest, public ::testing::WithParamInterface<RetriggerVolumeCase> {};

TEST_P(RetriggerVolume, ChangesTheLevelAndSetsTheVoiceRunning) {
  const RetriggerVolumeCase& c = GetParam();
  Begin(Porta(CmdRetrigger, c.param), 6, FormatS3m, [&] { Ch(0).volume = c.startVolume; });
  std::vector<int> runs;
  const auto volumes = Trace(6, [&] {
    runs.push_back(card.Runs(0));
    return int(Ch(0).volume);
  });
  EXPECT_EQ(volumes, c.volumes);
  EXPECT_EQ(runs, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Rules, RetriggerVolume,
                         ::testing::Values(RetriggerVolumeCase{"Halve", 0x72, 64, {64, 32, 32, 16, 16, 8}},
                                           RetriggerVolumeCase{"DoubleUpTo64", 0xF2, 20, {20, 40, 40, 64, 64, 64}},
                                           RetriggerVolumeCase{"MinusSixteen", 0x52, 40, {40, 24, 24, 8, 8, 0}},
                                           RetriggerVolumeCase{"PlusOne", 0x92, 63, {63, 64, 64, 64, 64, 64}},
                                           RetriggerVolumeCase{"Unchanged", 0x82, 30, {30, 30, 30, 30, 30, 30}}),
                         ByName{});

struct PanCase {
  std::string name;
  PatternCell cell;
  int pan;
  bool written;
};

class Pan : public EffectsTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(Pan, SetsDefinedPansOnly) {
  Begin(GetParam().cell, 1);
  SequencerTick(s);
  EXPECT_EQ(Ch(0).pan, GetParam().pan);
  EXPECT_EQ(card.Count(0, 0x0C) > 0, GetParam().written);
  if (GetParam().written) {
    EXPECT_EQ(card.Last(0, 0x0C), GetParam().pan);
  }
}

INSTANTIATE_TEST_SUITE_P(Params, Pan,
                         ::testing::Values(PanCase{"Quarter", Porta(CmdSetPan, 0x40), 8, true},
                                           PanCase{"Left", Porta(CmdSetPan, 0x00), 0, true},
                                           PanCase{"Below80", Porta(CmdSetPan, 0x7F), 15, true},
                                           PanCase{"Right", Porta(CmdSetPan, 0x80), 15, true},
                                           PanCase{"Surround", Porta(CmdSetPan, 0xA4), 7, true},
                                           PanCase{"UndefinedKeepsPan", Porta(CmdSetPan, 0x90), 7, false},
                                           PanCase{"UndefinedTopKeepsPan", Porta(CmdSetPan, 0xFF), 7, false},
                                           PanCase{"Extended", Porta(CmdExtended, 0x83), 3, true}),
                         ByName{});

TEST_F(EffectsTest, VibratoWaveformAlwaysExists) {
  const uint8_t expected[8] = {0, 1, 2, 0, 0, 1, 2, 0};
  for (uint8_t y = 0; y < 8; ++y) song.At(0, 1 + y, 0) = Porta(CmdExtended, uint8_t(0x40 | y));
  Begin(song.At(0, 1, 0), 1);
  for (uint8_t y = 0; y < 8; ++y) {
    SequencerTick(s);
    EXPECT_EQ(Ch(0).vibratoWave, expected[y]) << "E4" << int(y);
  }
}

struct SongSettingCase {
  std::string name;
  PatternCell cell;
  int speed, tempo, tickPeriod, globalVolume;
};

class SongSettings : public EffectsTest, public ::testing::WithParamInterface<SongSettingCase> {};

TEST_P(SongSettings, SpeedTempoAndGlobalVolume) {
  const SongSettingCase& c = GetParam();
  Begin(c.cell, 6);
  SequencerTick(s);
  EXPECT_EQ(s.seq.Speed, c.speed);
  EXPECT_EQ(s.seq.Tempo, c.tempo);
  EXPECT_EQ(s.timer.TickPeriod, c.tickPeriod);
  EXPECT_EQ(s.song.GlobalVolume, c.globalVolume);
}

INSTANTIATE_TEST_SUITE_P(Commands, SongSettings,
                         ::testing::Values(SongSettingCase{"F20Speed32", Porta(CmdSpeedTempo, 0x20), 32, 125, 80, 64},
                                           SongSettingCase{"F21Tempo33", Porta(CmdSpeedTempo, 0x21), 6, 33, 303, 64},
                                           SongSettingCase{"Tempo150Rounds", Porta(CmdSpeedTempo, 150), 6, 150, 67, 64},
                                           SongSettingCase{"F00Halts", Porta(CmdSpeedTempo, 0x00), 0, 125, 80, 64},
                                           SongSettingCase{"SetSpeedAny", Porta(CmdSetSpeed, 0x40), 64, 125, 80, 64},
                                           SongSettingCase{"GlobalVolume", Porta(CmdGlobalVolume, 32), 6, 125, 80, 32},
                                           SongSettingCase{"GlobalVolumeTooHigh", Porta(CmdGlobalVolume, 65), 6, 125,
                                                           80, 64}),
                         ByName{});

struct MemoryCase {
  std::string name;
  PatternCell first;
  PatternCell second;
  int command;  // in force after the second row
  int param;
};

class ParameterMemory : public EffectsTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(ParameterMemory, ZeroTakesTheRememberedValue) {
  song.At(0, 2, 0) = GetParam().second;
  Begin(GetParam().first, 1, FormatS3m);
  Ticks(2);
  EXPECT_EQ(Ch(0).command, GetParam().command);
  EXPECT_EQ(Ch(0).param, GetParam().param);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ParameterMemory,
    ::testing::Values(
        MemoryCase{"PortaUp", Porta(CmdPortaUp, 0x12), Porta(CmdPortaUp, 0), CmdPortaUp, 0x12},
        MemoryCase{"PortaDown", Porta(CmdPortaDown, 0x34), Porta(CmdPortaDown, 0), CmdPortaDown, 0x34},
        MemoryCase{"UpAndDownApart", Porta(CmdPortaUp, 0x12), Porta(CmdPortaDown, 0), CmdPortaDown, 0},
        MemoryCase{"S3mSharesDown", Porta(CmdPortaDown, 0x34), Porta(CmdS3mPortaUp, 0), CmdPortaUp, 0x34},
        MemoryCase{"VibratoNibbles", Porta(CmdVibrato, 0x35), Porta(CmdVibrato, 0x02), CmdVibrato, 0x32},
        MemoryCase{"VolumeSlide", Porta(CmdVolumeSlide, 0x04), Porta(CmdVolumeSlide, 0), CmdVolumeSlide, 0x04},
        MemoryCase{"S3mVolumeSlide", Porta(CmdS3mVolumeSlide, 0x30), Porta(CmdS3mVolumeSlide, 0), CmdVolumeSlide, 0x30},
        MemoryCase{"Tremolo", Porta(CmdTremolo, 0x11), Porta(CmdTremolo, 0), CmdTremolo, 0x11},
        MemoryCase{"TonePortaSpeed", Porta(CmdTonePorta, 0x10), Porta(CmdTonePorta, 0), CmdNone, 0x10},
        MemoryCase{"NoTickCommand", EmptyCell, Porta(CmdExtraFinePortaDown, 0x55), CmdNone, 0}),
    ByName{});

}  // namespace
}  // namespace dubla::test

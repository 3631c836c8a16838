// Player control: its state machine and what it leaves behind.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "show/lifecycle.h"
#include "support/committed_file.h"
#include "support/module_builder.h"
#include "support/player_fixture.h"

namespace dubla::test {
namespace {

class ControlTest : public PlayerTest {
 protected:
  ControlTest() {
    song.At(0, 0, 0) = EmptyCell;
    biosVector = s.platform.GetVector(0x08);
  }
  TestSong song;
  machine::Vector biosVector;
};

TEST_F(ControlTest, InitParksVoicesZeroTo13AndRemembersTheVector) {
  card.Clear();
  PlayerInit(s);
  for (int v = 0; v < 14; ++v) {
    EXPECT_EQ(card.Address(v, 0x0A), 0) << v;
    EXPECT_EQ(card.Address(v, 0x02), 0) << v;
    EXPECT_EQ(card.Address(v, 0x04), 1) << v;
    EXPECT_EQ(card.Last(v, 0x09), 0) << v;
    EXPECT_EQ(card.Last(v, 0x0C), 7) << v;
  }
  EXPECT_EQ(card.Count(14, 0x04), 0);
  EXPECT_EQ(card.Last(31, 0x0C), 7);
  EXPECT_EQ(s.player.SavedTimerVector, biosVector);
  EXPECT_EQ(s.player.ModuleLoaded, 0);
  EXPECT_EQ(s.song.SongChannels, 4);
  EXPECT_EQ(s.song.UsedChannels, 4);
  EXPECT_EQ(s.gus.GusDramNext, 16u);
}

TEST_F(ControlTest, StartBeforeLoadIsIgnored) {
  card.Clear();
  PlayerStart(s);
  EXPECT_EQ(s.player.MusicPlaying, 0);
  EXPECT_EQ(s.platform.GetVector(0x08), biosVector);
  EXPECT_TRUE(card.Writes().empty());
  EXPECT_TRUE(card.ports.empty());
}

TEST_F(ControlTest, StartInstallsTheHandlerAndSecondStartIsIgnored) {
  Load(song);
  PlayerStart(s);
  EXPECT_EQ(s.player.MusicPlaying, 1);
  EXPECT_EQ(s.platform.GetVector(0x08), TimerHandlerVector(s));
  EXPECT_EQ(s.pc.pit().divisor, 1193u);
  EXPECT_EQ(s.seq.SongOrder, 0);
  EXPECT_EQ(s.seq.SongRow, 0);
  card.Clear();
  const TimerState timer = s.timer;
  PlayerStart(s);
  EXPECT_TRUE(card.Writes().empty());
  EXPECT_EQ(s.timer.TickCountdown, timer.TickCountdown);
  PlayerStop(s);
}

struct TempoCase {
  uint16_t tempo;
  uint16_t tickPeriod;
};

class StartTempo : public ControlTest, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(StartTempo, GivesTheTickLength) {
  song.tempo = GetParam().tempo;
  Start(song);
  EXPECT_EQ(s.timer.TickPeriod, GetParam().tickPeriod);
  EXPECT_EQ(s.timer.TickCountdown, GetParam().tickPeriod);
  EXPECT_EQ(s.timer.ChainIncrement, 1193);
}

INSTANTIATE_TEST_SUITE_P(Control, StartTempo,
                         ::testing::Values(TempoCase{125, 80}, TempoCase{150, 66}, TempoCase{0, 80},
                                           TempoCase{33, 303}));

TEST_F(ControlTest, StartResetsGlobalVolumeAndSetsUpTheUsedChannelsOnly) {
  song.channels = 6;
  song.patterns.clear();  // the fixture made pattern 0 for 4 channels
  song.At(0, 0, 0) = EmptyCell;
  Load(song);
  s.song.GlobalVolume = 32;
  for (int c = 0; c < 6; ++c) s.song.ChannelPan[c] = uint8_t(c + 1);
  card.Clear();
  PlayerStart(s);
  EXPECT_EQ(s.song.GlobalVolume, 64);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(Ch(c).pan, c + 1);
    EXPECT_EQ(card.Last(c, 0x0C), c + 1);
    EXPECT_EQ(card.Address(c, 0x04), 1);
    EXPECT_EQ(card.Last(c, 0x09), 0);
  }
  EXPECT_TRUE(card.Of(6).empty());
  PlayerStop(s);
}

TEST_F(ControlTest, StopRestoresTimerAndVectorAndStopsEveryVoice) {
  Load(song);
  PlayerStart(s);
  s.pc.AdvanceTo(s.pc.Now() + machine::MsToClocks(500));
  card.Clear();
  PlayerStop(s);
  EXPECT_EQ(s.pc.pit().divisor, 65535u);
  EXPECT_EQ(s.platform.GetVector(0x08), biosVector);
  EXPECT_EQ(s.timer.ChainIncrement, 0xFFFF);
  for (int v = 0; v < 32; ++v) {
    EXPECT_EQ(card.Stops(v), 1) << v;
    EXPECT_EQ(card.Address(v, 0x0A), 0) << v;
  }
  EXPECT_EQ(s.player.MusicPlaying, 0);
  EXPECT_EQ(s.player.ModuleLoaded, 1);
  const uint8_t row = s.seq.SongRow;
  s.pc.AdvanceTo(s.pc.Now() + machine::PitHz);
  EXPECT_EQ(s.seq.SongRow, row);
}

TEST_F(ControlTest, UnloadStopsFreesPatternsAndClearsSamples) {
  const size_t blocks = s.platform.HeapBlocks();
  SetSample(1, 100);
  Load(song);
  PlayerStart(s);
  s.gus.GusDramNext = 5000;
  PlayerUnload(s);
  EXPECT_EQ(s.player.MusicPlaying, 0);
  EXPECT_EQ(s.player.ModuleLoaded, 0);
  EXPECT_EQ(s.platform.GetVector(0x08), biosVector);
  EXPECT_EQ(s.platform.HeapBlocks(), blocks);
  EXPECT_EQ(s.gus.GusDramNext, 16u);
  EXPECT_EQ(s.song.SampleInfo[1].length, 0u);
  PlayerUnload(s);  // nothing left to do
  EXPECT_EQ(s.platform.HeapBlocks(), blocks);
}

class StartMusicTest : public ::testing::Test {
 protected:
  System s;
};

TEST_F(StartMusicTest, MissingOrDamagedFileEndsWithLoadErrorAndLeavesTheTimerAlone) {
  struct Case {
    const char* name;
    std::optional<Bytes> file;  // none: no such file
  };
  for (const Case& c : {Case{"missing", std::nullopt}, Case{"damaged", Bytes(100, 0)}}) {
    System fresh;
    if (c.file) fresh.platform.AddMemoryFile("song.mod", *c.file);
    const machine::Vector before = fresh.platform.GetVector(0x08);
    int code = -1;
    try {
      StartMusic(fresh, "song.mod");
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, 1) << c.name;
    EXPECT_EQ(fresh.pc.text().RowText(0), "Load error!") << c.name;
    EXPECT_EQ(fresh.platform.GetVector(0x08), before) << c.name;
    EXPECT_EQ(fresh.pc.pit().divisor, 65536u) << c.name;
  }
}

TEST_F(StartMusicTest, ShowWithoutItsDataFileEndsWithLoadErrorAfterThePictures) {
  struct : machine::ConsoleSink {
    void OnConsoleText(std::string_view utf8) override { text += utf8; }
    std::string text;
  } console;
  s.pc.text().SetConsoleSink(&console);
  const machine::Vector before = s.platform.GetVector(0x08);
  int code = -1;
  try {
    RunShow(s);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(console.text.ends_with("Load error!\r\n") || console.text.ends_with("Load error!\n")) << console.text;
  EXPECT_EQ(s.pc.vga().Mode(), 0x13);  // left as it was
  EXPECT_EQ(s.platform.GetVector(0x08), before);
  EXPECT_EQ(s.pc.pit().divisor, 65536u);
  EXPECT_EQ(s.player.MusicPlaying, 0);
}

TEST_F(StartMusicTest, ModulePlaysUntilStopMusic) {
  dubla::testing::ModFile song;
  song.samples = {dubla::testing::ModSample{.lengthWords = 128, .loopStartWords = 0, .loopLengthWords = 128}};
  song.cells[{0, 0, 0}] = {0x01, 0xAC, 0x10, 0x00};  // period 428 with sample 1
  s.platform.AddMemoryFile("song.mod", song.Build());
  const machine::Vector before = s.platform.GetVector(0x08);
  StartMusic(s, "song.mod");
  EXPECT_EQ(s.platform.GetVector(0x08), TimerHandlerVector(s));
  EXPECT_EQ(s.pc.pit().divisor, 1193u);
  EXPECT_EQ(s.seq.SongOrder, 0);
  EXPECT_EQ(s.seq.SongRow, 0);
  s.pc.AdvanceTo(s.pc.Now() + machine::MsToClocks(1200));
  EXPECT_EQ(s.seq.SongRow, 9);  // a row every 120 ms; the first tick after 20 ms
  StopMusic(s);
  EXPECT_EQ(s.platform.GetVector(0x08), before);
  EXPECT_EQ(s.pc.pit().divisor, 65535u);
  EXPECT_EQ(s.player.ModuleLoaded, 0);
}

TEST_F(StartMusicTest, TheShowsModuleAdvancesARowEvery120Ms) {
  ASSERT_FALSE(support::CommittedFile().empty()) << "data/dubla.dat";
  s.platform.AddMemoryFile("dubla.dat", support::CommittedFile());
  // Per second of sound and per side, the samples above 1000.
  struct : machine::AudioSink {
    void OnAudio(const int16_t* frames, size_t frameCount, uint32_t frameRate) override {
      for (size_t i = 0; i < 2 * frameCount; ++i) {
        const size_t second = size_t((made + i / 2) / frameRate);
        if (loud.size() <= second) loud.resize(second + 1);
        loud[second][i % 2] += std::abs(frames[i]) > 1000;
        clipped += frames[i] == INT16_MAX || frames[i] == INT16_MIN;
      }
      made += frameCount;
      rate = frameRate;
    }
    uint64_t made = 0, clipped = 0;
    uint32_t rate = 0;
    std::vector<std::array<uint64_t, 2>> loud;
  } audio;
  s.pc.gf1()->SetAudioSink(&audio);
  StartMusic(s, "dubla.dat");
  std::vector<uint64_t> changes;
  s.events.position = [&] { changes.push_back(s.pc.Now()); };
  s.pc.AdvanceTo(s.pc.Now() + 10 * machine::PitHz);
  StopMusic(s);
  // Music in both speakers through all ten seconds, not a click or a silence.
  ASSERT_GE(audio.loud.size(), 10u);
  for (size_t second = 0; second < 10; ++second)
    for (int side : {0, 1}) EXPECT_GT(audio.loud[second][side], audio.rate / 4) << second << " side " << side;
  EXPECT_EQ(audio.clipped, 0u);
  ASSERT_GE(changes.size(), 80u);
  for (size_t i = 1; i < changes.size(); ++i)
    EXPECT_NEAR(machine::ClocksToSeconds(changes[i] - changes[i - 1]), 0.120, 0.0002) << "change " << i;
}

}  // namespace
}  // namespace dubla::test

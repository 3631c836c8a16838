// What the emulated card plays when the player drives it from the timer interrupt.
#include <cmath>

#include "support/player_fixture.h"

namespace dubla::test {
namespace {

class AudioCapture : public machine::AudioSink {
 public:
  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t frameRate) override {
    rate = frameRate;
    samples.insert(samples.end(), frames, frames + 2 * frameCount);
  }
  std::vector<int16_t> samples;  // interleaved left, right
  uint32_t rate = 0;
};

// Sample 1: a looped square wave of 32 bytes. Sample 2: a one-shot burst of 100 bytes.
class SoundTest : public ::testing::Test {
 protected:
  SoundTest() {
    s.pc.gf1()->SetAudioSink(&audio);
    GusDetect(s);
    GusReset(s);
    PlayerInit(s);
    Upload(1, Square(32, 16), 0, 32);
    Upload(2, Square(100, 10), 0, 0);
  }
  ~SoundTest() override { PlayerStop(s); }

  static std::vector<uint8_t> Square(int length, int halfPeriod) {
    std::vector<uint8_t> data;
    data.reserve(size_t(length));
    for (int i = 0; i < length; ++i) data.push_back((i / halfPeriod) % 2 ? 0x9C : 0x64);  // -100, +100
    return data;
  }
  void Upload(int i, const std::vector<uint8_t>& data, uint32_t loopStart, uint32_t loopEnd) {
    const uint32_t a = 0x1000 * uint32_t(i);
    for (size_t k = 0; k < data.size(); ++k) GusPoke(s, a + uint32_t(k), data[k]);
    // The bytes behind the end that the card interpolates towards.
    const uint8_t after = loopEnd ? data[loopStart] : 0;
    GusPoke(s, a + uint32_t(data.size()), after);
    GusPoke(s, a + uint32_t(data.size()) + 1, after);
    s.gus.SampleAddress[i] = a;
    SampleInfo& info = s.song.SampleInfo[i];
    info.length = uint32_t(data.size());
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.looped = loopEnd > 0;
    info.volume = 64;
    info.c4Speed = 8363;
  }
  // Plays the song from now; times below count from here, tick n at 20 n ms.
  void Play(double seconds) {
    LoadSong(s, song);
    start = s.pc.Now();
    PlayerStart(s);
    s.pc.AdvanceTo(start + uint64_t(seconds * machine::PitHz));
    s.pc.gf1()->RenderTo(s.pc.Now());
  }
  size_t Frame(double ms) const { return size_t((double(start) / machine::PitHz + ms / 1000) * audio.rate); }
  // Root mean square of one side (0 left, 1 right) between two times in ms.
  double Rms(double fromMs, double toMs, int side = 0) const {
    double sum = 0;
    const size_t a = Frame(fromMs), b = std::min(Frame(toMs), audio.samples.size() / 2);
    for (size_t f = a; f < b; ++f) sum += double(audio.samples[2 * f + side]) * audio.samples[2 * f + side];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
  }
  // Sign changes of the left side per second between two times.
  double Crossings(double fromMs, double toMs) const {
    int n = 0;
    const size_t a = Frame(fromMs), b = Frame(toMs);
    for (size_t f = a + 1; f < b; ++f) n += (audio.samples[2 * f] >= 0) != (audio.samples[2 * f - 2] >= 0);
    return n * 1000.0 / (toMs - fromMs);
  }

  System s;
  AudioCapture audio;
  TestSong song;
  uint64_t start = 0;
};

constexpr double Audible = 500;
constexpr double Silent = 5;

TEST_F(SoundTest, NotePlaysAtItsPitch) {
  song.At(0, 0, 0) = Cell(0x50, 1);  // C-5: 16726 bytes a second, a 32-byte wave
  Play(0.5);
  EXPECT_GT(Rms(100, 400), Audible);
  EXPECT_NEAR(Crossings(100, 400), 2 * 16726.0 / 32, 10);
}

TEST_F(SoundTest, ArpeggioChangesThePitchTickByTick) {
  song.speed = 3;
  song.At(0, 0, 0) = Cell(0x50, 1, 255, CmdArpeggio, 0xC0);  // an octave up on tick 1
  Play(0.2);
  EXPECT_NEAR(Crossings(22, 38), 2 * 16726.0 / 32, 70);      // tick 0 of row 0: 20 to 40 ms
  EXPECT_NEAR(Crossings(42, 58), 2 * 2 * 16726.0 / 32, 70);  // tick 1
}

TEST_F(SoundTest, NoteCutSilencesOnItsTick) {
  song.At(0, 0, 0) = Cell(0x50, 1);
  song.At(0, 1, 0) = Cell(NoNote, 0, 255, CmdExtended, 0xC3);  // row 1 starts at tick 7
  Play(0.5);
  EXPECT_GT(Rms(150, 195), Audible);
  EXPECT_LT(Rms(210, 400), Silent);  // cut on tick 10, at 200 ms
}

TEST_F(SoundTest, NoteDelayStartsTheNoteOnItsTick) {
  song.At(0, 0, 0) = Cell(0x50, 1, 255, CmdExtended, 0xD3);
  Play(0.3);
  EXPECT_LT(Rms(0, 78), Silent);
  EXPECT_GT(Rms(85, 115), Audible);  // tick 3 of row 0 comes at 80 ms
}

TEST_F(SoundTest, RetriggerWithVolumeRestartsAOneShotThatHadEnded) {
  song.format = FormatS3m;
  song.At(0, 0, 0) = Cell(0x50, 2);
  song.At(0, 1, 0) = Cell(NoNote, 0, 255, CmdRetrigger, 0x03);  // restarts on ticks 9 and 12
  Play(0.3);
  EXPECT_LT(Rms(150, 178), Silent);  // the 6 ms burst of row 0 is long over
  EXPECT_GT(Rms(181, 185), Audible);
  EXPECT_LT(Rms(200, 238), Silent);
  EXPECT_GT(Rms(241, 245), Audible);
}

TEST_F(SoundTest, PlainRetriggerLeavesAnEndedOneShotSilent) {
  song.At(0, 0, 0) = Cell(0x50, 2);
  song.At(0, 1, 0) = Cell(NoNote, 0, 255, CmdExtended, 0x93);
  Play(0.3);
  EXPECT_GT(Rms(21, 25), Audible);
  EXPECT_LT(Rms(150, 290), Silent);
}

TEST_F(SoundTest, PanZeroPlaysOnTheLeftOnly) {
  song.At(0, 0, 0) = Cell(0x50, 1, 255, CmdSetPan, 0x00);
  Play(0.3);
  EXPECT_GT(Rms(100, 250, 0), Audible);
  EXPECT_LT(Rms(100, 250, 1), Silent);
}

TEST_F(SoundTest, StopSilencesEveryVoice) {
  for (int c = 0; c < 4; ++c) song.At(0, 0, c) = Cell(0x50, 1);
  Play(0.2);
  EXPECT_GT(Rms(100, 200), Audible);
  PlayerStop(s);
  const double stoppedMs = machine::ClocksToSeconds(s.pc.Now() - start) * 1000;
  s.pc.AdvanceTo(s.pc.Now() + machine::MsToClocks(100));
  s.pc.gf1()->RenderTo(s.pc.Now());
  EXPECT_LT(Rms(stoppedMs + 5, stoppedMs + 100, 0), Silent);
  EXPECT_LT(Rms(stoppedMs + 5, stoppedMs + 100, 1), Silent);
}

}  // namespace
}  // namespace dubla::test

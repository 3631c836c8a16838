// The emulated card, measured on its output: pitch, level, ramps, pan,
// one-shot end, frame rate, muting, clipping and memory aliasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "gus/gus.h"
#include "machine/gf1.h"
#include "system.h"
#include "timer/timer.h"

namespace {

using namespace dubla;

struct Capture : machine::AudioSink {
  std::vector<int16_t> frames;  // interleaved
  uint32_t rate = 0;
  std::set<uint32_t> rates;
  void OnAudio(const int16_t* f, size_t n, uint32_t r) override {
    frames.insert(frames.end(), f, f + 2 * n);
    rate = r;
    rates.insert(r);
  }
  size_t Count() const { return frames.size() / 2; }
  int16_t Left(size_t i) const { return frames[2 * i]; }
  int16_t Right(size_t i) const { return frames[2 * i + 1]; }
  int PeakOf(int side, size_t from) const {
    int peak = 0;
    for (size_t i = from; i < Count(); ++i) peak = std::max(peak, std::abs(int(frames[2 * i + size_t(side)])));
    return peak;
  }
};

SystemConfig CardConfig(uint16_t base = 0x240, uint32_t memory = 1u << 20) {
  SystemConfig c;
  c.pc.gf1.basePort = base;
  c.pc.gf1.memoryBytes = memory;
  return c;
}

struct CardTest : ::testing::Test {
  System s{CardConfig()};
  machine::Gf1& card = *s.pc.gf1();
  Capture out;

  void SetUp() override {
    GusDetect(s);
    GusReset(s);
    card.SetAudioSink(&out);
  }
  void Upload(uint32_t address, const std::vector<int8_t>& data) {
    GusUpload(s, reinterpret_cast<const uint8_t*>(data.data()), address, uint16_t(data.size()), 0);
  }
  // Lets virtual time pass until `frames` more frames are made.
  void RunFrames(uint64_t frames) {
    const uint64_t target = card.FramesMade() + frames;
    while (card.FramesMade() < target) Tick();
  }
  // Frames handed over so far.
  size_t Mark() {
    card.RenderTo(s.pc.Now());
    return out.Count();
  }
  // One clock of virtual time, and the card brought up to it.
  void Tick() {
    s.pc.Spend(1);
    card.RenderTo(s.pc.Now());
  }
  void RunSeconds(double seconds) {
    s.pc.Spend(uint64_t(seconds * machine::PitHz));
    card.RenderTo(s.pc.Now());
  }
  uint8_t Read(uint8_t voice, uint8_t reg) {
    s.platform.Out8(s.gus.GusVoiceSelectPort, voice);
    s.platform.Out8(s.gus.GusRegisterSelectPort, reg);
    return s.platform.In8(s.gus.GusDataHighPort);
  }
};

std::vector<int8_t> SineCycle(int length, int amplitude) {
  std::vector<int8_t> d(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) d[size_t(i)] = int8_t(std::lround(amplitude * std::sin(2 * M_PI * i / length)));
  return d;
}

// Rising zero crossings of the left side, interpolated, from frame `from`: cycles per second.
double MeasuredPitch(const Capture& c, size_t from, double rate) {
  double first = -1, last = -1;
  int cycles = -1;
  for (size_t i = from + 1; i < c.Count(); ++i) {
    const int a = c.Left(i - 1), b = c.Left(i);
    if (a < 0 && b >= 0) {
      last = double(i - 1) + double(-a) / double(b - a);
      if (first < 0) first = last;
      ++cycles;
    }
  }
  return cycles * rate / (last - first);
}

TEST_F(CardTest, GusDetectFindsTheEmulatedCard) {
  for (uint16_t base : {0x220, 0x260}) {
    System other{CardConfig(base)};
    GusDetect(other);
    EXPECT_EQ(other.gus.GusBasePort, base);
    EXPECT_EQ(other.gus.GusDramPort, base + 0x107);
  }
  EXPECT_EQ(s.gus.GusBasePort, 0x240);
}

TEST(CardAbsent, NoCardRunsOnSilently) {
  SystemConfig c;
  c.pc.gf1.present = false;
  System s{c};
  GusDetect(s);
  GusReset(s);
  GusStartVoice(s, 0, 8, 16, 16, 48, 194, 0xFC00);
  GusVolumeRamp(s, 0, 0x4E, 0xFC, 31);
  GusShutdown(s);
  EXPECT_EQ(s.gus.GusBasePort, 0x200);
  EXPECT_EQ(s.pc.gf1(), nullptr);
  EXPECT_GT(s.pc.Now(), 0u);
}

TEST_F(CardTest, SingleCycleLoopSoundsAtThePitchOfItsFrequencyWord) {
  Upload(16, SineCycle(32, 120));
  Upload(48, {0});  // the loop's first byte behind its end, as the upload leaves it
  GusSetPan(s, 0, 0);
  GusStartVoice(s, 0, 8, 16, 16, 48, 194, 0xFC00);
  RunSeconds(1.0);
  EXPECT_EQ(out.rate, 44100u);
  const double expected = (194 >> 1) / 512.0 * 44100 / 32;  // about 261 Hz
  EXPECT_NEAR(MeasuredPitch(out, 100, 44100), expected, expected * 0.005);
  // Level: volume 0xFC0 is (256 + 0xC0) * 2^15 / 2^24 = 0.875 of full scale.
  EXPECT_NEAR(out.PeakOf(0, 100), 120 * 256 * 0.875, 120 * 256 * 0.875 * 0.01);
}

TEST_F(CardTest, PanExtremesSilenceTheOtherSide) {
  Upload(16, SineCycle(32, 100));
  Upload(48, {0});
  for (const auto& [pan, silent] : {std::pair<uint8_t, int>{0, 1}, {15, 0}}) {
    out.frames.clear();
    GusSetPan(s, 0, pan);
    GusStartVoice(s, 0, 8, 16, 16, 48, 1024, 0xF000);
    RunSeconds(0.05);
    EXPECT_EQ(out.PeakOf(silent, 0), 0) << int(pan);
    EXPECT_GT(out.PeakOf(1 - silent, 0), 10000) << int(pan);
  }
}

TEST_F(CardTest, CentrePanAttenuatesBothSidesByTheirSteps) {
  Upload(16, std::vector<int8_t>(64, 100));
  GusSetPan(s, 0, 7);
  GusStartVoice(s, 0, 8, 16, 16, 48, 1024, 0xFFF0);
  RunFrames(200);
  // 12-bit volume 0xFFF less 116 (left) and 141 (right) steps.
  const auto gain = [](int v) { return (256 + (v & 0xFF)) << (v >> 8); };
  EXPECT_EQ(out.Left(150), (int64_t(100) * 512 * gain(0xFFF - 116)) >> 25);
  EXPECT_EQ(out.Right(150), (int64_t(100) * 512 * gain(0xFFF - 141)) >> 25);
}

TEST_F(CardTest, RampReachesItsBoundInAboutNinetyFramesAndReadsStopped) {
  GusStartVoice(s, 0, 8, 16, 16, 48, 194, 0x4E00);
  GusVolumeRamp(s, 0, 0x4E, 0xFC, 31);
  const uint64_t start = card.FramesMade();
  while (card.VoiceState(0).rampControl == 0x00) Tick();
  const uint64_t frames = card.FramesMade() - start;
  EXPECT_NEAR(double(frames), 90, 1);
  EXPECT_EQ(Read(0, 0x8D) & 3, 1);
  EXPECT_EQ(card.VoiceState(0).volume, 0xFC0);
  GusSetVolume(s, 0, 0xFC00);  // a ramp stopped by the driver reads 3
  EXPECT_EQ(Read(0, 0x8D) & 3, 3);
}

TEST_F(CardTest, RampDownwardAndRateDivisors) {
  struct Case {
    uint8_t rate;
    int frames;  // (0xFC0 - 0x4E0) / step, times the divisor, rounded up
  };
  for (const Case& c : {Case{31, 90}, Case{0x40 | 63, 8 * 45}, Case{0x80 | 63, 64 * 45}, Case{0xC0 | 63, 512 * 45}}) {
    GusStartVoice(s, 1, 8, 16, 16, 48, 194, 0xFC00);
    GusVolumeRamp(s, 1, 0xFC, 0x4E, c.rate);
    const uint64_t start = card.FramesMade();
    while ((card.VoiceState(1).rampControl & 1) == 0) Tick();
    const int tolerance = 1 + c.frames / 200;
    EXPECT_NEAR(double(card.FramesMade() - start), c.frames, tolerance) << int(c.rate);
    EXPECT_EQ(card.VoiceState(1).volume, 0x4E0);
    EXPECT_EQ(Read(1, 0x8D), 0x41);
  }
}

TEST_F(CardTest, OneShotVoiceStopsAtItsEnd) {
  Upload(16, std::vector<int8_t>(100, 90));
  Upload(116, {0, 0});
  GusStartVoice(s, 0, 0, 16, 16, 116, 1024, 0xF000);  // one byte per frame
  RunFrames(90);
  EXPECT_EQ(Read(0, 0x80) & 1, 0);
  const size_t playing = out.Count() - 1;
  RunFrames(20);
  EXPECT_EQ(Read(0, 0x80) & 3, 1);
  EXPECT_NE(out.Left(playing), 0);
  EXPECT_EQ(out.Left(out.Count() - 1), 0);
  // Stopped exactly after its hundredth frame.
  size_t sounding = 0;
  for (size_t i = 0; i < out.Count(); ++i) sounding += out.Left(i) != 0;
  EXPECT_EQ(sounding, 100u);
}

TEST_F(CardTest, VoicesTurnAtTheirBoundsInEveryDirection) {
  // Byte i holds 10 i; 3 bytes a frame; the table lists the byte each frame plays (0 once stopped).
  struct Case {
    uint8_t mode;
    uint32_t current, loopStart, end;
    std::vector<int> played;
  };
  const std::vector<Case> cases = {
      {0x08, 0, 4, 10, {0, 3, 6, 9, 6, 9, 6, 9}},        // forward loop: 12 goes on at 12 - 10 + 4
      {0x18, 0, 4, 10, {0, 3, 6, 9, 8, 5, 6, 9, 8, 5}},  // ping-pong: 12 turns to 8, 2 to 6
      {0x48, 9, 4, 10, {9, 6, 9, 6, 9, 6}},              // backward loop: 3 goes on at 10 - 1
      {0x40, 9, 2, 10, {9, 6, 3, 0, 0, 0}},              // backward one-shot stops at loop start
  };
  std::vector<int8_t> ramp;
  ramp.reserve(12);
  for (int i = 0; i < 12; ++i) ramp.push_back(int8_t(10 * i));
  Upload(16, ramp);
  GusSetPan(s, 0, 0);
  for (const Case& c : cases) {
    GusStartVoice(s, 0, c.mode, 16 + c.current, 16 + c.loopStart, 16 + c.end, 3 * 1024, 0xFFF0);
    const size_t from = Mark();
    RunFrames(c.played.size());
    for (size_t k = 0; k < c.played.size(); ++k)
      EXPECT_EQ(out.Left(from + k), (int64_t(10 * c.played[k]) * 512 * ((256 + 0xFF) << 15)) >> 25)
          << int(c.mode) << " frame " << k;
  }
  EXPECT_EQ(Read(0, 0x80) & 1, 1);
}

TEST_F(CardTest, SixteenBitVoicePlaysWordsOfItsBank) {
  // Word address 0x40008 is bank 1 (bits 19..18), word 8: bytes 0x40010 on.
  const std::vector<int16_t> words = {1000, 20000, -20000};
  for (size_t i = 0; i < words.size(); ++i) {
    GusPoke(s, uint32_t(0x40010 + 2 * i), uint8_t(words[i]));
    GusPoke(s, uint32_t(0x40011 + 2 * i), uint8_t(uint16_t(words[i]) >> 8));
  }
  GusSetPan(s, 0, 0);
  GusStartVoice(s, 0, 0x04, 0x40008, 0x40008, 0x4000B, 1024, 0xFFF0);
  const size_t from = Mark();
  RunFrames(5);
  for (size_t k = 0; k < 5; ++k) {
    const int64_t w = k < words.size() ? words[k] : 0;
    EXPECT_EQ(out.Left(from + k), (w * 512 * ((256 + 0xFF) << 15)) >> 33) << k;
  }
}

TEST_F(CardTest, InterpolatesBetweenNeighbouringBytes) {
  Upload(16, {0, 100, 100, 0});
  GusSetPan(s, 0, 0);
  GusStartVoice(s, 0, 0, 16, 16, 19, 256, 0xFFF0);  // a quarter byte per frame
  const size_t from = Mark();
  RunFrames(6);
  const auto at = [&](int quarter) { return (int64_t(100) * quarter * 128 * ((256 + 0xFF) << 15)) >> 25; };
  for (int k = 0; k < 5; ++k) EXPECT_EQ(out.Left(from + size_t(k)), at(k)) << k;
}

TEST_F(CardTest, FrameRateFollowsTheActiveVoicesExactly) {
  for (const auto& [last, hz] : {std::pair<int16_t, uint32_t>{31, 19294}, {13, 44100}, {23, 25725}}) {
    GusSetActiveVoices(s, last);
    RunFrames(1);
    const uint64_t t0 = s.pc.Now(), f0 = card.FramesMade();
    RunSeconds(10.0);
    const double seconds = double(s.pc.Now() - t0) / machine::PitHz;
    EXPECT_NEAR(double(card.FramesMade() - f0) / seconds, 617400.0 / (last + 1), 0.2) << last;
    EXPECT_EQ(card.RateHz(), hz);
    EXPECT_EQ(out.rate, hz);
  }
}

TEST_F(CardTest, LineOutputOffAndDacOffAreSilent) {
  Upload(16, SineCycle(32, 120));
  GusStartVoice(s, 0, 8, 16, 16, 48, 1024, 0xFC00);
  s.platform.Out8(0x240, 0x0B);  // line output off
  RunFrames(500);
  EXPECT_EQ(out.PeakOf(0, 0) + out.PeakOf(1, 0), 0);
  s.platform.Out8(0x240, 0x09);
  const size_t on = Mark();
  RunFrames(500);
  EXPECT_GT(out.PeakOf(0, on), 10000);
  s.platform.Out8(0x343, 0x4C);  // DAC off, still running
  s.platform.Out8(0x345, 0x01);
  const size_t off = Mark();
  RunFrames(500);
  EXPECT_EQ(out.PeakOf(0, off), 0);
}

TEST_F(CardTest, MixIsClippedNotWrapped) {
  // Loud both ways, and an odd count of frames so the last pair is clipped alone.
  for (const auto& [level, clipped] : {std::pair<int8_t, int>{127, 32767}, {-128, -32768}}) {
    Upload(16, std::vector<int8_t>(64, level));
    for (uint8_t v = 0; v < 3; ++v) GusStartVoice(s, v, 8, 16, 16, 48, 1024, 0xFFF0);
    RunFrames(101);
    EXPECT_EQ(out.Left(out.Count() - 1), clipped);
    EXPECT_EQ(out.Right(out.Count() - 1), clipped);
  }
}

TEST(CardWideMix, IsTheMixBeforeTheClip) {
  struct Wide : machine::WideAudioSink {
    std::vector<float> frames;
    void OnWideAudio(const float* f, size_t n, uint32_t) override { frames.insert(frames.end(), f, f + 2 * n); }
  };
  // Three loud sines on two cards, one heard clipped, one wide.
  Capture clipped;
  Wide wide;
  for (bool wideSink : {false, true}) {
    System s{CardConfig()};
    GusDetect(s);
    GusReset(s);
    if (wideSink)
      s.pc.gf1()->SetWideAudioSink(&wide);
    else
      s.pc.gf1()->SetAudioSink(&clipped);
    const std::vector<int8_t> sine = SineCycle(64, 127);
    GusUpload(s, reinterpret_cast<const uint8_t*>(sine.data()), 16, uint16_t(sine.size()), 0);
    for (uint8_t v = 0; v < 3; ++v) GusStartVoice(s, v, 8, 16, 16, 80, uint16_t(1024 + 300 * v), 0xFFF0);
    s.pc.Spend(machine::PitHz / 20);
    s.pc.gf1()->RenderTo(s.pc.Now());
  }
  ASSERT_EQ(wide.frames.size(), clipped.frames.size());
  ASSERT_GT(clipped.Count(), 2000u);
  float peak = 0;
  for (size_t i = 0; i < wide.frames.size(); ++i) {
    peak = std::max(peak, std::abs(wide.frames[i]));
    EXPECT_EQ(std::clamp(std::floor(wide.frames[i]), -32768.0f, 32767.0f), float(clipped.frames[i])) << i;
  }
  EXPECT_GT(peak, 65536);
}

TEST(CardMemory, SmallerCardsAliasTheirMemory) {
  struct Case {
    uint32_t size;
    uint8_t at5, at256k;  // after writing 0x11 at 5, 0x22 at 256 KB + 5, 0x33 at 512 KB + 5
  };
  for (const Case& c : {Case{256u << 10, 0x33, 0x33}, Case{512u << 10, 0x33, 0x22}, Case{1u << 20, 0x11, 0x22}}) {
    System s{CardConfig(0x240, c.size)};
    GusDetect(s);
    GusPoke(s, 5, 0x11);
    GusPoke(s, (256u << 10) + 5, 0x22);
    GusPoke(s, (512u << 10) + 5, 0x33);
    EXPECT_EQ(GusPeek(s, 5), c.at5) << c.size;
    EXPECT_EQ(GusPeek(s, (256u << 10) + 5), c.at256k) << c.size;
    EXPECT_EQ(GusPeek(s, 0x100005), c.at5) << "address bit 20 is not decoded";
  }
  SystemConfig bad;
  bad.pc.gf1.memoryBytes = 300000;
  EXPECT_THROW(System{bad}, std::invalid_argument);
}

// Whatever reaches the ports, the card keeps to its memory and tables.
TEST(CardRobustness, RandomPortTrafficStaysInBounds) {
  System s{CardConfig(0x240, 256u << 10)};
  Capture out;
  s.pc.gf1()->SetAudioSink(&out);
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int i = 0; i < 200000; ++i) {
    const uint16_t port = uint16_t(0x240 + (next() & 1 ? 0x100 : 0) + (next() & 0xF));
    if (next() % 4 == 0)
      s.platform.In8(port);
    else if (next() % 2)
      s.platform.Out16(port, uint16_t(next()));
    else
      s.platform.Out8(port, uint8_t(next()));
    // A register selected and written, as drivers do: the register numbers get traffic too.
    if (next() % 8 == 0) {
      s.platform.Out8(0x343, uint8_t(next()));
      if (next() % 2)
        s.platform.Out16(0x344, uint16_t(next()));
      else
        s.platform.Out8(0x345, uint8_t(next()));
    }
    if (next() % 64 == 0) s.pc.Spend(next() % 5000);
  }
  s.pc.gf1()->RenderTo(s.pc.Now());
  // The rate stays one of the card's, 14 to 32 voices, and the frames follow the time.
  const double seconds = double(s.pc.Now()) / machine::PitHz;
  EXPECT_GE(double(out.Count()), seconds * machine::Gf1FrameRate(32) - 1);
  EXPECT_LE(double(out.Count()), seconds * machine::Gf1FrameRate(14) + 1);
  for (uint32_t rate : out.rates) {
    bool known = false;
    for (int voices = 14; voices <= 32; ++voices) known |= rate == machine::Gf1RateHz(voices);
    EXPECT_TRUE(known) << rate;
  }
}

TEST_F(CardTest, RegistersReadBackThroughTheirReadNumbers) {
  GusSetVoiceMode(s, 3, 0x02);
  EXPECT_EQ(Read(3, 0x80), 0x03);
  GusSetVoiceMode(s, 3, 0x28);
  EXPECT_EQ(Read(3, 0x80), 0x28);
  GusStopVoice(s, 3);
  EXPECT_EQ(Read(3, 0x80), 0x0B);
  EXPECT_EQ(Read(3, 0x8E), 0xCD);
}

}  // namespace

// The card brings only the voice an access touches up to date. Before every
// access of this double, the whole card is: both must sound and read the same.
struct RenderEverything : machine::BusHook {
  machine::Pc* pc = nullptr;
  bool In8(uint16_t, uint8_t&) override { return Render(); }
  bool Out8(uint16_t, uint8_t) override { return Render(); }
  bool Out16(uint16_t, uint16_t) override { return Render(); }
  bool Render() {
    pc->gf1()->RenderTo(pc->Now());
    return false;
  }
};

// A busy schedule: eight voices looping, ramping (once, looping, turning) and
// stopping, the sample they play rewritten under them, the voice count and
// reset changing, positions, volumes and ramp controls read back, and the
// timer's poll of every voice's ramp (through the ports with a hook, in runs
// without), with the time it took.
std::vector<int> PlaySchedule(System& s, Capture& out) {
  GusDetect(s);
  GusReset(s);
  s.pc.gf1()->SetAudioSink(&out);
  const std::vector<int8_t> sine = SineCycle(256, 100);
  GusUpload(s, reinterpret_cast<const uint8_t*>(sine.data()), 1000, uint16_t(sine.size()), 0);
  uint32_t seed = 2024;
  const auto next = [&](uint32_t n) { return seed = seed * 1103515245u + 12345u, (seed >> 8) % n; };
  std::vector<int> reads;
  s.song.SongChannels = 8;
  for (int v = 0; v < 8; ++v) s.channels[size_t(v)].volumeWord = uint16_t(0x4000 + 0x800 * v);
  for (int i = 0; i < 3000; ++i) {
    const auto v = uint8_t(next(8));
    switch (next(12)) {
      case 0:
        GusStartVoice(s, v, uint8_t(8 | (next(2) << 4)), 1000 + next(200), 1000, 1256, uint16_t(100 + next(3000)),
                      uint16_t(0x8000 + next(0x7000)));
        break;
      case 1:
        GusSetFrequency(s, v, uint16_t(next(4000)));
        break;
      case 2:
        GusSetVolume(s, v, uint16_t(next(0x10000)));
        break;
      case 3:
        GusVolumeRamp(s, v, int16_t(next(256)), int16_t(next(256)), int16_t(next(64)));
        break;
      case 4:
        GusSetPan(s, v, uint8_t(next(16)));
        break;
      case 5:
        GusStopVoice(s, v);
        break;
      case 6:
        GusPoke(s, 1000 + next(256), uint8_t(next(256)));
        break;
      case 7:
        reads.push_back(GusPeek(s, 1000 + next(256)));
        break;
      case 8:
        s.platform.Out8(s.gus.GusVoiceSelectPort, v);
        s.platform.Out8(s.gus.GusRegisterSelectPort, uint8_t(0x8A + next(2)));
        reads.push_back(s.platform.In8(s.gus.GusDataLowPort) | s.platform.In8(s.gus.GusDataHighPort) << 8);
        break;
      case 9:  // the timer interrupt's poll: ramp control, and the volume
        s.platform.Out8(s.gus.GusVoiceSelectPort, v);
        s.platform.Out8(s.gus.GusRegisterSelectPort, 0x8D);
        reads.push_back(s.platform.In8(s.gus.GusDataHighPort));
        s.platform.Out8(s.gus.GusRegisterSelectPort, 0x89);
        reads.push_back(s.platform.In8(s.gus.GusDataLowPort) | s.platform.In8(s.gus.GusDataHighPort) << 8);
        break;
      case 10:  // a looping or turning ramp, either way
        s.platform.Out8(s.gus.GusVoiceSelectPort, v);
        s.platform.Out8(s.gus.GusRegisterSelectPort, 0x0D);
        s.platform.Out8(s.gus.GusDataHighPort, uint8_t(next(2) << 3 | next(2) << 4 | next(2) << 6));
        break;
      case 11: {
        const uint64_t before = s.pc.Now();
        RefreshRampVolumes(s);
        reads.push_back(int(s.pc.Now() - before));
        break;
      }
    }
    if (i % 500 == 499) GusSetActiveVoices(s, int16_t(13 + next(19)));
    // Now and then longer than the card's block of frames.
    s.pc.Spend(i % 50 == 49 ? 40000 : next(400));
  }
  s.pc.gf1()->RenderTo(s.pc.Now());
  return reads;
}

// Also as a card that logs its runs, which cuts a run at every ramp step
// instead of mixing a ramp's frames with a gain of their own each.
TEST(CardTiming, VoicesMixedWhenTouchedSoundAsIfMixedAtEveryAccess) {
  System lazy{CardConfig()}, eager{CardConfig()}, stepped{CardConfig()};
  RenderEverything hook;
  hook.pc = &eager.pc;
  eager.pc.SetBusHook(&hook);
  std::vector<machine::MixRun> runs;
  stepped.pc.gf1()->LogRuns(&runs);
  Capture lazyOut, eagerOut, steppedOut;
  const std::vector<int> lazyReads = PlaySchedule(lazy, lazyOut);
  const std::vector<int> eagerReads = PlaySchedule(eager, eagerOut);
  const std::vector<int> steppedReads = PlaySchedule(stepped, steppedOut);
  EXPECT_EQ(lazyReads, eagerReads);
  EXPECT_EQ(lazyReads, steppedReads);
  ASSERT_GT(lazyOut.PeakOf(0, 0), 0);
  EXPECT_EQ(lazyOut.frames.size(), eagerOut.frames.size());
  EXPECT_TRUE(lazyOut.frames == eagerOut.frames);
  EXPECT_TRUE(lazyOut.frames == steppedOut.frames);
}

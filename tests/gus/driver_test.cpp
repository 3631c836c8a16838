// Register sequences of the card driver, seen on a recording double of the bus.
#include <gtest/gtest.h>

#include <functional>

#include "gus/gus.h"
#include "support/card_double.h"
#include "system.h"

namespace {

using namespace dubla;
using namespace support;

SystemConfig NoCardConfig() {
  SystemConfig c;
  c.pc.gf1.present = false;
  return c;
}

struct DriverTest : ::testing::Test {
  System s{NoCardConfig()};

  // A double answering at `base`; the driver preset to it with its port words.
  CardDouble& Attach(uint16_t base, uint32_t repeat = 1u << 20) {
    card = std::make_unique<CardDouble>(s.pc, base, repeat);
    s.pc.SetBusHook(card.get());
    return *card;
  }
  void Found(uint16_t base) {
    s.gus.GusBasePort = base;
    GusDetect(s);
  }
  std::unique_ptr<CardDouble> card;
};

std::vector<Event> Delays(int count, uint16_t base = 0x240) {
  return std::vector<Event>(size_t(7 * count), In(0x100, base));
}

void Append(std::vector<Event>& to, const std::vector<Event>& more) { to.insert(to.end(), more.begin(), more.end()); }

std::vector<Event> Silence(int voice, uint16_t base = 0x240) {
  return {V(uint16_t(voice), base), W8(0x00, 2, base),  W8(0x0D, 2, base),
          W16(0x0A, 0, base),       W16(0x0B, 0, base), W16(0x09, 0, base)};
}

// The candidates each probe touched, in order (one probe = one reset write 0).
std::vector<uint16_t> Probed(const CardDouble& card) {
  std::vector<uint16_t> bases;
  for (const Event& e : card.Only(Ev::W8))
    if (e.reg == 0x4C && e.value == 0) bases.push_back(e.base);
  return bases;
}

TEST_F(DriverTest, DetectionProbesCandidatesInOrderAndSetsPortWords) {
  struct Case {
    uint16_t card;  // 0: none answers
    uint16_t preset;
    uint16_t base;
    std::vector<uint16_t> probed;
  };
  const std::vector<Case> cases = {
      {0x210, 0x200, 0x210, {0x210}},
      {0x260, 0x200, 0x260, {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}},
      {0, 0x200, 0x200, {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270}},
      {0, 0x240, 0x240, {}},  // a preset base is taken untested
  };
  for (const Case& c : cases) {
    System fresh{NoCardConfig()};
    CardDouble bus(fresh.pc, c.card);
    fresh.pc.SetBusHook(&bus);
    fresh.gus.GusBasePort = c.preset;
    GusDetect(fresh);
    SCOPED_TRACE(c.card);
    EXPECT_EQ(fresh.gus.GusBasePort, c.base);
    EXPECT_EQ(Probed(bus), c.probed);
    const uint16_t words = c.base == 0x200 ? 0 : c.base;
    EXPECT_EQ(fresh.gus.GusVoiceSelectPort, words + 0x102);
    EXPECT_EQ(fresh.gus.GusRegisterSelectPort, words + 0x103);
    EXPECT_EQ(fresh.gus.GusDataLowPort, words + 0x104);
    EXPECT_EQ(fresh.gus.GusDataHighPort, words + 0x105);
    EXPECT_EQ(fresh.gus.GusDramPort, words + 0x107);
  }
}

TEST_F(DriverTest, ProbeResetsWritesTwoBytesAndReadsTheFirstBack) {
  Attach(0x220);
  EXPECT_TRUE(GusProbe(s, 0x220));
  EXPECT_EQ(s.gus.GusBasePort, 0x200);
  std::vector<Event> expected = {W8(0x4C, 0, 0x220)};
  Append(expected, Delays(2, 0x220));
  Append(expected,
         {W8(0x4C, 1, 0x220), W16(0x43, 0, 0x220), W8(0x44, 0, 0x220), DramW(0xAA, 0x220), W16(0x43, 0x100, 0x220),
          W8(0x44, 0, 0x220), DramW(0x55, 0x220), W16(0x43, 0, 0x220), W8(0x44, 0, 0x220), DramR(0xAA, 0x220)});
  EXPECT_EQ(card->events, expected);
}

TEST_F(DriverTest, ProbeFailsOnMemoryRepeatingEvery256Bytes) {
  Attach(0x220, 256);
  s.gus.GusBasePort = 0x240;
  EXPECT_FALSE(GusProbe(s, 0x220));
  EXPECT_EQ(s.gus.GusBasePort, 0x240);
}

TEST_F(DriverTest, PeekAndPokeSplitTheAddress) {
  Attach(0x240);
  Found(0x240);
  card->events.clear();
  GusPoke(s, 0xAB012345, 7);
  EXPECT_EQ(GusPeek(s, 0x12345), 7);
  EXPECT_EQ(card->events, (std::vector<Event>{W16(0x43, 0x2345), W8(0x44, 0x01), DramW(7), W16(0x43, 0x2345),
                                              W8(0x44, 0x01), DramR(7)}));
}

TEST_F(DriverTest, ResetSequence) {
  Attach(0x240);
  Found(0x240);
  card->events.clear();
  GusReset(s);
  std::vector<Event> expected = {W8(0x4C, 0)};
  Append(expected, Delays(10));
  expected.push_back(W8(0x4C, 1));
  Append(expected, Delays(10));
  Append(expected, {W8(0x41, 0), W8(0x45, 0), W8(0x49, 0), W8(0x0E, 0xCD), W8(0x0E, 0xCD)});
  for (int v = 0; v <= 13; ++v) Append(expected, Silence(v));
  Append(expected, {In(0x006), W8(0x4C, 7)});
  Append(expected, Delays(1));
  Append(expected, {Out(0x0F, 5), Out(0x00, 0x0B), Out(0x0B, 0), Out(0x0F, 0), Out(0x00, 0x09)});
  EXPECT_EQ(card->events, expected);
}

TEST_F(DriverTest, SetActiveVoicesWritesCountAndSilencesEachVoice) {
  Attach(0x240);
  Found(0x240);
  for (const auto& [last, code] : {std::pair<int16_t, uint16_t>{13, 0xCD}, {31, 0xDF}, {-1, 0xFF}}) {
    card->events.clear();
    GusSetActiveVoices(s, last);
    std::vector<Event> expected = {W8(0x0E, code)};
    for (int v = 0; v <= last; ++v) Append(expected, Silence(v));
    EXPECT_EQ(card->events, expected) << last;
  }
}

TEST_F(DriverTest, ShutdownSilencesFourteenVoicesThenStopsThem) {
  Attach(0x240);
  Found(0x240);
  card->events.clear();
  GusShutdown(s);
  EXPECT_EQ(card->events.front(), W8(0x0E, 0xCD));
  const std::vector<Event> reads = card->Only(Ev::R8);
  ASSERT_EQ(reads.size(), 14u);
  EXPECT_EQ(card->Only(Ev::Voice).back(), V(13));
}

TEST_F(DriverTest, AddressSplitIntoHighAndLowParts) {
  Attach(0x240);
  Found(0x240);
  struct Case {
    uint32_t address;
    uint16_t high, low;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{0x1FFFF, 0x3FF, 0xFE00}, Case{0x100000, 0, 0}, Case{0xFFFFF, 0x1FFF, 0xFE00}}) {
    card->events.clear();
    GusSetPosition(s, 3, c.address);
    EXPECT_EQ(card->events, (std::vector<Event>{V(3), W16(0x0A, c.high), W16(0x0B, c.low)})) << c.address;
  }
}

TEST_F(DriverTest, StopVoiceReadsControlAndWritesItBackStopped) {
  Attach(0x240);
  Found(0x240);
  card->events.clear();
  card->voiceControl = 0x28;
  GusStopVoice(s, 5);
  EXPECT_EQ(card->events,
            (std::vector<Event>{V(5), W8(0x0D, 2), W16(0x09, 0), W8(0x0D, 2), R8(0x80, 0x28), W8(0x00, 0x0B)}));
}

TEST_F(DriverTest, StartVoiceSequenceClearsStoppedBitOfMode) {
  Attach(0x240);
  Found(0x240);
  for (const auto& [mode, last] :
       {std::pair<uint8_t, uint16_t>{0x08, 0x08}, {0x09, 0x08}, {0x00, 0x00}, {0x02, 0x02}}) {
    card->events.clear();
    GusStartVoice(s, 2, mode, 0x1FFFF, 0x80, 0x100000, 194, 0x4E20);
    const std::vector<Event> expected = {
        V(2),           W8(0x0D, 2),      W16(0x09, 0),      W8(0x00, 2),  W16(0x09, 0x4E20),
        W16(0x01, 194), W16(0x0A, 0x3FF), W16(0x0B, 0xFE00), W16(0x02, 1), W16(0x03, 0),
        W16(0x04, 0),   W16(0x05, 0),     W8(0x00, last)};
    EXPECT_EQ(card->events, expected) << int(mode);
  }
}

TEST_F(DriverTest, SetVoiceAddressesStopsFirstAndKeepsStopBit) {
  Attach(0x240);
  Found(0x240);
  card->events.clear();
  GusSetVoiceAddresses(s, 1, 2, 0, 0, 1);
  EXPECT_EQ(card->events, (std::vector<Event>{V(1), W8(0x00, 2), W16(0x0A, 0), W16(0x0B, 0), W16(0x02, 0), W16(0x03, 0),
                                              W16(0x04, 0), W16(0x05, 0x200), W8(0x00, 2)}));
}

TEST_F(DriverTest, VolumeRampPutsLowerBoundInStartAndSetsDirection) {
  Attach(0x240);
  Found(0x240);
  struct Case {
    int16_t from, to;
    uint16_t end, start, control;
  };
  for (const Case& c :
       {Case{0x4E, 0xFC, 0xFC, 0x4E, 0x00}, Case{0xFC, 0x4E, 0xFC, 0x4E, 0x40}, Case{0x80, 0x80, 0x80, 0x80, 0x40}}) {
    card->events.clear();
    GusVolumeRamp(s, 4, c.from, c.to, 31);
    EXPECT_EQ(card->events, (std::vector<Event>{V(4), W8(0x0D, 2), W16(0x09, uint16_t(c.from << 8)), W8(0x06, 31),
                                                W8(0x08, c.end), W8(0x07, c.start), W8(0x0D, c.control)}))
        << c.from << " " << c.to;
  }
}

TEST_F(DriverTest, SetVoiceModeUsesBasePortNotPortWords) {
  Attach(0x240);
  s.gus.GusBasePort = 0x240;  // port words still unset
  GusSetVoiceMode(s, 6, 0x08);
  GusSetPan(s, 6, 3);
  EXPECT_EQ(card->events, (std::vector<Event>{V(6), W8(0x00, 0x08), V(6, 0), W8(0x0C, 3, 0)}));
}

// Every voice routine but the ramp runs with interrupts disabled and enables
// them at the end, whatever the caller had; the ramp leaves the flag alone.
TEST_F(DriverTest, VoiceRoutinesKeepTheirSequencesWhole) {
  Attach(0x240);
  Found(0x240);
  const std::vector<std::pair<const char*, std::function<void()>>> routines = {
      {"frequency", [&] { GusSetFrequency(s, 0, 100); }},
      {"mode", [&] { GusSetVoiceMode(s, 0, 0); }},
      {"pan", [&] { GusSetPan(s, 0, 7); }},
      {"volume", [&] { GusSetVolume(s, 0, 0x4E20); }},
      {"stop", [&] { GusStopVoice(s, 0); }},
      {"addresses", [&] { GusSetVoiceAddresses(s, 0, 2, 0, 0, 1); }},
      {"start", [&] { GusStartVoice(s, 0, 8, 0, 0, 1, 194, 0); }},
      {"position", [&] { GusSetPosition(s, 0, 0); }},
  };
  for (const auto& [name, run] : routines) {
    for (const bool before : {true, false}) {
      card->events.clear();
      if (!before) s.pc.Cli();
      run();
      EXPECT_TRUE(s.pc.InterruptsEnabled()) << name;
      for (const Event& e : card->events) EXPECT_FALSE(e.irqEnabled) << name;
    }
  }
  for (const bool before : {true, false}) {
    before ? s.pc.Sti() : s.pc.Cli();
    GusVolumeRamp(s, 0, 1, 2, 31);
    EXPECT_EQ(s.pc.InterruptsEnabled(), before);
  }
}

TEST(GusConversions, PeriodToFrequency) {
  System s{NoCardConfig()};
  struct Case {
    uint16_t rate;
    uint32_t period;
    uint16_t frequency;
  };
  for (const Case& c :
       {Case{7056, 1712, 194}, Case{7056, 428, 776}, Case{3072, 1712, 446}, Case{7056, 1, 4848}, Case{7056, 0, 0}}) {
    s.gus.GusRate = c.rate;
    EXPECT_EQ(GusPeriodToFrequency(s, c.period), c.frequency) << c.rate << " " << c.period;
  }
}

TEST(GusConversions, VolumeWord) {
  System s{NoCardConfig()};
  struct Case {
    uint16_t global, level, word;
  };
  for (const Case& c : {Case{64, 0, 20000}, Case{17, 0, 20000}, Case{0, 64, 20000}, Case{64, 64, 64512},
                        Case{64, 32, 60416}, Case{32, 64, 60416}, Case{200, 64, 64512}}) {
    s.song.GlobalVolume = c.global;
    EXPECT_EQ(GusVolumeWord(c.level, s.song.GlobalVolume), c.word) << c.global << " " << c.level;
  }
}

TEST(GusConversions, RateTableFollowsTheCardsOutputRate) {
  for (int n = 1; n <= 32; ++n) {
    const int hz = 617400 / std::max(n, 14);
    EXPECT_EQ(GusRateTable[size_t(n)], 16 * (hz / 100)) << n;
  }
  EXPECT_EQ(GusRateTable[0], 7056);
}

TEST_F(DriverTest, UploadRewritesBankRegisterAtA64KBoundary) {
  Attach(0x240);
  Found(0x240);
  card->events.clear();
  const uint8_t data[] = {0x80, 0x81, 0x00, 0xFF};
  GusUpload(s, data, 0x1FFFE, 4, 0x80);
  EXPECT_EQ(card->events,
            (std::vector<Event>{W8(0x44, 0x01), W16(0x43, 0xFFFE), DramW(0x00), W16(0x43, 0xFFFF), DramW(0x01),
                                W16(0x43, 0x0000), W8(0x44, 0x02), DramW(0x80), W16(0x43, 0x0001), DramW(0x7F)}));
}

}  // namespace

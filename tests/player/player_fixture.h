// A system with a hand-made song in the real pattern store, and a bus hook
// that records what the card driver writes to each voice's registers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "system.h"

namespace dubla::test {

inline constexpr uint16_t CardBase = 0x240;

// One register write as the card sees it.
struct RegWrite {
  uint8_t voice;
  uint8_t reg;
  uint16_t value;
};

// A volume ramp as programmed: start level and the level it runs to.
struct Ramp {
  int from;
  int to;
  bool operator==(const Ramp&) const = default;
};

// Claims the card's ports and decodes the register protocol; other ports
// (timer, interrupt controller) go on to the machine and are logged.
class CardRecorder : public machine::BusHook {
 public:
  bool In8(uint16_t port, uint8_t& value) override {
    if (!IsCard(port)) return false;
    value = 0;
    if (port == CardBase + 0x105 && reg_ == 0x8D) value = rampControl[voice_];
    return true;
  }
  bool Out8(uint16_t port, uint8_t value) override {
    if (!IsCard(port)) {
      ports.push_back({port, value});
      return false;
    }
    if (port == CardBase + 0x102) voice_ = value & 31;
    if (port == CardBase + 0x103) reg_ = value;
    if (port == CardBase + 0x105) Write(value);
    return true;
  }
  bool Out16(uint16_t port, uint16_t value) override {
    if (!IsCard(port)) return false;
    if (port == CardBase + 0x104) Write(value);
    return true;
  }

  void Clear() {
    writes.clear();
    ports.clear();
  }
  // Writes to one voice, in order.
  std::vector<RegWrite> Of(int voice) const {
    std::vector<RegWrite> out;
    for (const auto& w : writes)
      if (w.voice == voice) out.push_back(w);
    return out;
  }
  int Count(int voice, uint8_t reg) const {
    int n = 0;
    for (const auto& w : writes) n += w.voice == voice && w.reg == reg;
    return n;
  }
  // Last value written to a register of a voice, -1 when none.
  int Last(int voice, uint8_t reg) const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->voice == voice && it->reg == reg) return it->value;
    return -1;
  }
  // Card address last written through a high/low register pair (0x0A current, 0x02 loop start, 0x04 end).
  int64_t Address(int voice, uint8_t highReg) const {
    const int hi = Last(voice, highReg), lo = Last(voice, uint8_t(highReg + 1));
    if (hi < 0 || lo < 0) return -1;
    return (int64_t(hi) << 7) | (lo >> 9);
  }
  // Voice-control writes that leave the voice running: starts and mode changes.
  int Runs(int voice) const {
    int n = 0;
    for (const auto& w : writes) n += w.voice == voice && w.reg == 0x00 && (w.value & 3) == 0;
    return n;
  }
  // Voice-control writes that stop it.
  int Stops(int voice) const {
    int n = 0;
    for (const auto& w : writes) n += w.voice == voice && w.reg == 0x00 && (w.value & 3) == 3;
    return n;
  }
  std::vector<Ramp> Ramps(int voice) const {
    std::vector<Ramp> out;
    int volume = 0, low = 0, high = 0;
    for (const auto& w : writes) {
      if (w.voice != voice) continue;
      if (w.reg == 0x09) volume = w.value;
      if (w.reg == 0x07) low = w.value;
      if (w.reg == 0x08) high = w.value;
      if (w.reg == 0x0D && (w.value == 0x00 || w.value == 0x40))
        out.push_back({volume >> 8, w.value == 0x00 ? high : low});
    }
    return out;
  }

  std::vector<RegWrite> writes;
  std::vector<std::pair<uint16_t, uint8_t>> ports;
  std::array<uint8_t, 32> rampControl{};

 private:
  static bool IsCard(uint16_t port) {
    return (port >= CardBase && port < CardBase + 0x10) || (port >= CardBase + 0x100 && port < CardBase + 0x110);
  }
  void Write(uint16_t value) { writes.push_back({voice_, reg_, value}); }
  uint8_t voice_ = 0;
  uint8_t reg_ = 0;
};

// Names parameterised cases by their `name` field.
struct ByName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return info.param.name;
  }
};

inline PatternCell Cell(uint8_t note, uint8_t instrument = 0, uint8_t volume = 255, uint8_t command = CmdNone,
                        uint8_t param = 0) {
  return PatternCell{note, instrument, volume, command, param};
}

// A song made by hand: patterns of 64 rows, orders, samples at fixed card addresses.
struct TestSong {
  int channels = 4;
  uint16_t format = FormatMod;
  uint16_t speed = 6;
  uint16_t tempo = 125;
  std::vector<uint8_t> orders{0};
  std::map<int, std::vector<PatternCell>> patterns;

  PatternCell& At(int pattern, int row, int channel) {
    auto& cells = patterns[pattern];
    if (cells.empty()) cells.assign(size_t(RowsPerPattern * channels), EmptyCell);
    return cells[size_t(row * channels + channel)];
  }
};

// Puts the song into the model and the default pattern store, as a loader would.
inline void LoadSong(System& s, TestSong& song) {
  Song& m = s.song;
  m.SongChannels = m.UsedChannels = uint16_t(song.channels);
  m.SongFormat = song.format;
  m.InitialSpeed = song.speed;
  m.InitialTempo = song.tempo;
  m.SongLength = uint16_t(song.orders.size());
  for (size_t i = 0; i < song.orders.size(); ++i) m.OrderList[i] = song.orders[i];
  int count = 0;
  for (auto& [number, cells] : song.patterns) count = std::max(count, number + 1);
  m.PatternCount = uint16_t(count);
  m.ChannelPan.fill(7);
  PatternStore& store = s.load.store;
  store.InitPatterns(s, m.PatternCount, uint16_t(song.channels * BytesPerChannel));
  for (auto& [number, cells] : song.patterns) {
    store.AllocPattern(s, uint16_t(number));
    store.StorePattern(s, uint16_t(number), reinterpret_cast<const uint8_t*>(cells.data()));
  }
  s.player.ModuleLoaded = 1;
}

inline uint32_t SampleBase(int sample) { return uint32_t(sample) * 0x4000; }

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() {
    s.pc.SetBusHook(&card);
    s.gus.GusBasePort = CardBase;
    GusDetect(s);  // a preset base is taken as found
    PlayerInit(s);
  }
  ~PlayerTest() override { s.pc.SetBusHook(nullptr); }

  // A sample record: looped when loopEnd is above 0.
  void SetSample(int i, uint32_t length, uint8_t volume = 64, uint32_t loopStart = 0, uint32_t loopEnd = 0,
                 uint32_t c4Speed = 8363) {
    SampleInfo& info = s.song.SampleInfo[i];
    info.length = length;
    info.volume = volume;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.looped = loopEnd > 0;
    info.c4Speed = c4Speed;
    s.gus.SampleAddress[i] = SampleBase(i);
  }

  void Load(TestSong& song) { LoadSong(s, song); }

  // Starts playback, then gives interrupt 08h back to the BIOS so that the
  // test alone decides when a tick happens.
  void Start(TestSong& song) {
    Load(song);
    PlayerStart(s);
    s.platform.SetVector(0x08, s.player.SavedTimerVector);
    card.Clear();
  }

  void Ticks(int n) {
    for (int i = 0; i < n; ++i) SequencerTick(s);
  }
  // Plays whole rows: at speed 6, Rows(1) is six ticks.
  void Rows(int n) { Ticks(n * s.seq.Speed); }

  ChannelState& Ch(int c) { return s.channels[c]; }

  System s;
  CardRecorder card;
};

}  // namespace dubla::test

// A system with a hand-made song in the real pattern store, and the card
// double recording what the driver writes to each voice's registers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/card_double.h"
#include "system.h"

namespace dubla::test {

inline constexpr uint16_t CardBase = 0x240;

using support::CardDouble;
using support::Ramp;
using support::RegWrite;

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
    if (cells.empty()) cells.assign(size_t(RowsPerPattern) * channels, EmptyCell);
    return cells[size_t(row) * channels + channel];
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
  CardDouble card{s.pc, CardBase};
};

}  // namespace dubla::test

// The module's instruments, synthesised as 8-bit unsigned samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace makedata {

struct Instrument {
  std::string name;
  std::vector<uint8_t> data;  // unsigned 8-bit, as an S3M stores them
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // exclusive; equals the length when looped
  bool looped = false;
  uint8_t volume = 64;
  uint32_t c4Speed = 8363;
};

// Instrument numbers as the patterns use them (S3M counts from 1).
enum InstrumentNumber : uint8_t {
  InsKick = 1,
  InsSnare,
  InsHat,
  InsCrash,
  InsBass,
  InsLead,
  InsPad,
  InstrumentTotal = InsPad
};

// Levels are written as a share of the card's full level, so that the whole
// mix leaves headroom: the card sums its voices and clips.
inline constexpr int MixLevel = 28;  // of 64
constexpr uint8_t Mixed(int level) { return static_cast<uint8_t>((level * MixLevel + 32) / 64); }

// Each instrument's default level (before the mix scale), the one its notes get without a volume.
inline constexpr uint8_t DefaultVolumes[InstrumentTotal + 1] = {0, 60, 52, 40, 38, 48, 40, 32};
constexpr uint8_t DefaultVolume(uint8_t instrument) { return DefaultVolumes[instrument]; }

std::vector<Instrument> SynthesiseInstruments();

}  // namespace makedata

// The 32 channel records; channel k always plays on card voice k.
#pragma once

#include <cstdint>

namespace dubla {

// The card's pans run from 0 (left) to 15 (right).
inline constexpr uint8_t PanCentre = 7;

struct ChannelState {
  uint16_t volumeWord;
  uint16_t volume;
  uint16_t note;
  uint16_t baseNote;
  uint16_t period;
  uint16_t targetPeriod;
  uint8_t sample;
  uint8_t pan;
  uint8_t command;
  uint8_t param;
  uint16_t portaSpeed;
  uint8_t vibratoParam;
  uint8_t portaMemory;
  uint8_t portaUpMemory;
  int8_t slideStep;
  uint8_t slideMemory;
  uint8_t tremoloMemory;
  uint8_t vibratoWave;
  uint8_t vibratoPos;
  uint8_t retrigCount;
  uint8_t arpeggio1;
  uint8_t arpeggio2;
  uint8_t arpeggioTick;
  uint8_t effectDelay;
  uint8_t rowHandled;
  bool operator==(const ChannelState&) const = default;
};

void ChannelReset(ChannelState& channel);

}  // namespace dubla

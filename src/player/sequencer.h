// The player's clock: one call per sequencer tick, from the timer interrupt.
#pragma once

#include <cstdint>

namespace dubla {

struct MusicSystem;

struct SequencerState {
  uint8_t SongOrder = 0;
  uint8_t SongRow = 0;
  uint8_t Tick = 0;
  uint8_t NextOrder = 0;
  uint8_t NextRow = 0;
  uint8_t JumpPending = 0;
  uint16_t Speed = 0;
  uint16_t Tempo = 0;
  uint16_t PatternDelay = 0;
  uint16_t LoopStartRow = 0;
  uint16_t LoopCount = 0;
  bool LoopActive = false;
};

void SequencerTick(MusicSystem& s);

// The show's reads of the song position: each is a fresh read of memory that
// the interrupt writes, and on the emulated PC the point where time passes.
uint8_t ReadSongOrder(MusicSystem& s);
uint8_t ReadSongRow(MusicSystem& s);

}  // namespace dubla

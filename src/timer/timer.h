// The interval timer and the interrupt handler that drives the player.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dubla {

struct MusicSystem;

struct TimerState {
  uint16_t TickPeriod = 0;
  uint16_t TickCountdown = 0;
  uint16_t ChainAccumulator = 0;
  uint16_t ChainIncrement = 0;
};

void SetTimerDivisor(MusicSystem& s, uint16_t divisor);
void TimerHandler(MusicSystem& s);
void RefreshRampVolumes(MusicSystem& s);
// TimerHandler as an interrupt vector of this system.
InterruptVector TimerHandlerVector(MusicSystem& s);

}  // namespace dubla

// The interval timer and the interrupt handler that drives the player.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dubla {

struct System;

struct TimerState {
  uint16_t TickPeriod = 0;
  uint16_t TickCountdown = 0;
  uint16_t ChainAccumulator = 0;
  uint16_t ChainIncrement = 0;
};

void SetTimerDivisor(System& s, uint16_t divisor);
void TimerHandler(System& s);
void RefreshRampVolumes(System& s);
// TimerHandler as an interrupt vector of this system.
InterruptVector TimerHandlerVector(System& s);

}  // namespace dubla

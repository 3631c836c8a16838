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

// A tick lasts 2.5 s / tempo: 10000 / tempo quarter-milliseconds. Playback's
// start truncates the quotient and the tempo command rounds it to the nearest,
// so tempo 150 starts at 66 and becomes 67 after a command; the songs' timing
// has always followed both.
enum class TickRounding : uint8_t { Down, Nearest };
inline constexpr uint16_t QuarterMsPerTempoTick = 10000;
constexpr uint16_t TickPeriodForTempo(uint16_t tempo, TickRounding rounding) {
  const uint32_t half = rounding == TickRounding::Nearest ? tempo / 2u : 0u;
  return uint16_t((half + QuarterMsPerTempoTick) / tempo);
}

void SetTimerDivisor(MusicSystem& s, uint16_t divisor);
void TimerHandler(MusicSystem& s);
void RefreshRampVolumes(MusicSystem& s);
// TimerHandler as an interrupt vector of this system.
InterruptVector TimerHandlerVector(MusicSystem& s);

}  // namespace dubla

#include "timer/timer.h"

#include <algorithm>

#include "system.h"

namespace dubla {

namespace {
constexpr uint16_t PitControlPort = 0x43;
constexpr uint16_t PitChannel0Port = 0x40;
constexpr uint8_t Channel0SquareWave = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr uint16_t PicCommandPort = 0x20;
constexpr uint8_t EndOfInterrupt = 0x20;
constexpr uint16_t QuartersPerInterrupt = 4;

constexpr uint8_t RegVolumeRampControl = 0x0D;
constexpr uint8_t ReadVolumeRampControl = 0x8D;
constexpr uint8_t RegCurrentVolume = 0x09;
constexpr uint8_t RampStop = 0x02;

void Interrupt(void* ctx) { TimerHandler(*static_cast<System*>(ctx)); }
}  // namespace

void SetTimerDivisor(System& s, uint16_t divisor) {
  s.platform.DisableInterrupts();
  s.platform.Out8(PitControlPort, Channel0SquareWave);
  s.platform.Out8(PitChannel0Port, uint8_t(divisor & 0xFF));
  s.platform.Out8(PitChannel0Port, uint8_t(divisor >> 8));
  s.platform.EnableInterrupts();
}

// A ramp can only end on an 8-bit volume: once one has reached its bound,
// the voice gets the channel's full volume word.
void RefreshRampVolumes(System& s) {
  Platform& p = s.platform;
  const GusState& g = s.gus;
  const int voices = std::min<int>(s.song.SongChannels, MaxChannels);
  for (int v = 0; v < voices; ++v) {
    p.Out8(g.GusVoiceSelectPort, uint8_t(v));
    p.Out8(g.GusRegisterSelectPort, ReadVolumeRampControl);
    if ((p.In8(g.GusDataHighPort) & 3) != 1) continue;
    p.Out8(g.GusRegisterSelectPort, RegVolumeRampControl);
    p.Out8(g.GusDataHighPort, RampStop);
    p.Out8(g.GusRegisterSelectPort, RegCurrentVolume);
    p.Out16(g.GusDataLowPort, s.channels[v].volumeWord);
  }
}

void TimerHandler(System& s) {
  TimerState& t = s.timer;
  RefreshRampVolumes(s);
  t.TickCountdown = uint16_t(t.TickCountdown - QuartersPerInterrupt);
  if (t.TickCountdown < QuartersPerInterrupt) {
    SequencerTick(s);
    t.TickCountdown = uint16_t(t.TickCountdown + t.TickPeriod);
  }
  s.platform.EnableInterrupts();
  const uint16_t previous = t.ChainAccumulator;
  t.ChainAccumulator = uint16_t(t.ChainAccumulator + t.ChainIncrement);
  if (previous > t.ChainAccumulator)
    s.platform.CallInterruptHandler(s.player.SavedTimerVector);
  else
    s.platform.Out8(PicCommandPort, EndOfInterrupt);
}

InterruptVector TimerHandlerVector(System& s) { return InterruptVector{&Interrupt, &s}; }

}  // namespace dubla

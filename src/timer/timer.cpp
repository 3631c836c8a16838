#include "timer/timer.h"

#include <algorithm>

#include "gus/gus_ports.h"
#include "hardware/pc_ports.h"
#include "player/music_system.h"

namespace dubla {

namespace {
constexpr uint8_t Channel0SquareWave = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr uint16_t QuartersPerInterrupt = 4;

void Interrupt(void* ctx) { TimerHandler(*static_cast<MusicSystem*>(ctx)); }
}  // namespace

void SetTimerDivisor(MusicSystem& s, uint16_t divisor) {
  s.platform.DisableInterrupts();
  s.platform.Out8(pit::ControlPort, Channel0SquareWave);
  s.platform.Out8(pit::Channel0Port, uint8_t(divisor & 0xFF));
  s.platform.Out8(pit::Channel0Port, uint8_t(divisor >> 8));
  s.platform.EnableInterrupts();
}

// A ramp can only end on an 8-bit volume: once one has reached its bound,
// the voice gets the channel's full volume word.
void RefreshRampVolumes(MusicSystem& s) {
  const int voices = std::min<int>(s.song.SongChannels, MaxChannels);
  const GusState& g = s.gus;
  for (int v = 0; v < voices; ++v) {
    // The voices whose ramp was stopped by a write need nothing: the
    // machine may take a run of them at once.
    v += int(s.platform.RampPollRun(g.GusVoiceSelectPort, g.GusRegisterSelectPort, g.GusDataHighPort,
                                    gf1::RegRampControl | gf1::ReadOffset, uint8_t(v), uint8_t(voices)));
    if (v == voices) break;
    s.platform.Out8(g.GusVoiceSelectPort, uint8_t(v));
    // Ended by its bound: stopped, but not by a written stop.
    if ((GusRead8(s, gf1::RegRampControl) & gf1::Halted) != gf1::Stopped) continue;
    GusWrite8(s, gf1::RegRampControl, gf1::Stop);
    GusWrite16(s, gf1::RegVolume, s.channels[v].volumeWord);
  }
}

void TimerHandler(MusicSystem& s) {
  TimerState& t = s.timer;
  RefreshRampVolumes(s);
  t.TickCountdown = uint16_t(t.TickCountdown - QuartersPerInterrupt);
  if (t.TickCountdown < QuartersPerInterrupt) {
    SequencerTick(s);
    if (s.events.tick) s.events.tick();
    t.TickCountdown = uint16_t(t.TickCountdown + t.TickPeriod);
  }
  s.platform.EnableInterrupts();
  const uint16_t previous = t.ChainAccumulator;
  t.ChainAccumulator = uint16_t(t.ChainAccumulator + t.ChainIncrement);
  if (previous > t.ChainAccumulator)
    s.platform.CallInterruptHandler(s.player.SavedTimerVector);
  else
    s.platform.Out8(pic::CommandPort, pic::EndOfInterrupt);
}

InterruptVector TimerHandlerVector(MusicSystem& s) { return InterruptVector{&Interrupt, &s}; }

}  // namespace dubla

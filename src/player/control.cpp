#include "player/control.h"

#include <algorithm>

#include "hardware/pc_ports.h"
#include "player/music_system.h"

namespace dubla {

namespace {

constexpr uint16_t PlayingDivisor = 1193;  // about 1000 interrupts a second
constexpr uint16_t SlowDivisor = 0xFFFF;   // 0 would count as 65536
constexpr uint16_t DefaultTempo = 125;
// The voices the card runs after its reset.
constexpr int ParkedVoices = gf1::MinActiveVoices;
// Every interrupt chains to the saved vector once the player has stopped.
constexpr uint16_t ChainEveryInterrupt = 0xFFFF;

void ClearSamples(MusicSystem& s) { s.song.SampleInfo.fill(SampleInfo{}); }

// Stopped, at address 0 with its end one byte on.
void ParkVoice(MusicSystem& s, uint8_t voice) { GusSetVoiceAddresses(s, voice, gf1::Stop, 0, 0, 1); }

}  // namespace

void StartMusic(MusicSystem& s, std::string_view fileName) {
  GusDetect(s);
  GusReset(s);
  PlayerInit(s);
  LoadModule(s, fileName);
  if (s.load.LoadStatus != LoadOk) {
    s.platform.ConsoleWriteLine("Load error!");
    s.platform.ExitProgram(ExitFailed);
  }
  PlayerStart(s);
}

void StopMusic(MusicSystem& s) {
  PlayerStop(s);
  PlayerUnload(s);
  GusShutdown(s);
}

void PlayerInit(MusicSystem& s) {
  Song& song = s.song;
  s.load.store = DefaultPatternStore;
  song.OrderList.fill(0);
  for (int c = 0; c < MaxChannels; ++c) {
    ChannelReset(s.channels[c]);
    GusSetPan(s, uint8_t(c), s.channels[c].pan);
  }
  ClearSamples(s);
  for (int v = 0; v < ParkedVoices; ++v) ParkVoice(s, uint8_t(v));
  for (int v = 0; v < ParkedVoices; ++v) GusSetVolume(s, uint8_t(v), 0);
  for (int v = 0; v < ParkedVoices; ++v) GusSetPan(s, uint8_t(v), PanCentre);

  song.SongLength = 0;
  song.InstrumentCount = 0;
  song.ChannelPan.fill(0);
  song.InitialSpeed = 0;
  song.InitialTempo = 0;
  song.SongFormat = 0;
  song.SongChannels = 4;
  song.UsedChannels = 4;

  s.player.MusicPlaying = 0;
  s.player.ModuleLoaded = 0;
  SequencerState& q = s.seq;
  q.SongOrder = q.SongRow = q.NextOrder = q.NextRow = q.Tick = 0;
  q.PatternDelay = 0;
  song.GlobalVolume = MaxLevel;
  for (uint32_t a = 0; a < 32; ++a) GusPoke(s, a, 0);
  s.gus.GusDramNext = 16;
  s.player.SavedTimerVector = s.platform.GetVector(pic::TimerVector);
}

void PlayerStart(MusicSystem& s) {
  if (!s.player.ModuleLoaded || s.player.MusicPlaying) return;
  s.player.MusicPlaying = 1;
  for (auto& channel : s.channels) ChannelReset(channel);

  SequencerState& q = s.seq;
  q.Speed = s.song.InitialSpeed;
  q.Tempo = s.song.InitialTempo ? s.song.InitialTempo : DefaultTempo;

  const int used = std::min<int>(s.song.UsedChannels, MaxChannels);
  for (int c = 0; c < used; ++c) s.channels[c].pan = s.song.ChannelPan[c];
  for (int c = 0; c < used; ++c) GusSetPan(s, uint8_t(c), s.channels[c].pan);
  for (int c = 0; c < used; ++c) ParkVoice(s, uint8_t(c));
  for (int c = 0; c < used; ++c) GusSetVolume(s, uint8_t(c), 0);
  for (int c = 0; c < used; ++c) GusSetPosition(s, uint8_t(c), 0);

  q.PatternDelay = q.LoopStartRow = q.LoopCount = 0;
  q.LoopActive = false;
  q.JumpPending = 0;
  s.song.GlobalVolume = MaxLevel;
  s.timer.ChainAccumulator = 0;
  q.SongOrder = q.SongRow = q.NextOrder = q.NextRow = q.Tick = 0;

  s.load.store.AnnouncePattern(s, s.song.OrderList[0]);
  s.load.store.EnterPattern(s, s.song.OrderList[0]);

  // Every variable the handler reads is set before it can run.
  s.platform.DisableInterrupts();
  s.platform.SetVector(pic::TimerVector, TimerHandlerVector(s));
  s.timer.TickPeriod = TickPeriodForTempo(q.Tempo, TickRounding::Down);
  s.timer.TickCountdown = s.timer.TickPeriod;
  s.timer.ChainIncrement = PlayingDivisor;
  SetTimerDivisor(s, PlayingDivisor);
  s.platform.EnableInterrupts();
}

void PlayerStop(MusicSystem& s) {
  // An interrupt still reaching the handler is passed on from here on.
  s.timer.ChainIncrement = ChainEveryInterrupt;
  SetTimerDivisor(s, SlowDivisor);
  s.platform.SetVector(pic::TimerVector, s.player.SavedTimerVector);
  for (int c = 0; c < MaxChannels; ++c) {
    GusStopVoice(s, uint8_t(c));
    GusSetPosition(s, uint8_t(c), 0);
  }
  s.player.MusicPlaying = 0;
}

void PlayerUnload(MusicSystem& s) {
  if (s.player.MusicPlaying) PlayerStop(s);
  if (!s.player.ModuleLoaded) return;
  s.player.ModuleLoaded = 0;
  s.load.store.FreeAllPatterns(s);
  s.gus.GusDramNext = 16;
  ClearSamples(s);
}

}  // namespace dubla

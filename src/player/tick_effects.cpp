#include <algorithm>

#include "player/effects.h"
#include "player/music_system.h"
#include "player/playing.h"

namespace dubla {

namespace {

constexpr uint8_t DelayedNoteDone = 255;
// The quiet level a cut note ramps down to.
constexpr int16_t CutRampLevel = 0x40;
// Retrigger volume changes that halve and double the level instead of adding.
constexpr uint8_t RetriggerHalve = 7;
constexpr uint8_t RetriggerDouble = 15;

void Arpeggio(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  const uint8_t offsets[3] = {0, ch.arpeggio1, ch.arpeggio2};
  unsigned semitone = NoteSemitone(ch.baseNote) + offsets[ch.arpeggioTick % 3];
  unsigned octave = NoteOctave(ch.baseNote);
  while (semitone > 11) {
    semitone -= 12;
    ++octave;
  }
  ch.period = ArpeggioPeriod(s, semitone, octave, ch.sample);
  SendPeriod(s, c, ch.period);
  ++ch.arpeggioTick;
  ch.note = PackNote(octave, semitone);
}

void TonePorta(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  const int32_t step = PeriodSlideStep * ch.portaSpeed;
  const int32_t target = ch.targetPeriod;
  const int32_t period = ch.period < target ? std::min(ch.period + step, target) : std::max(ch.period - step, target);
  SetChannelPeriod(s, c, period);
}

void Vibrato(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  const int32_t depth = ch.vibratoParam & 15;
  const int32_t offset = depth * VibratoTable[ch.vibratoWave * VibratoSteps + ch.vibratoPos] / 16;
  SendPeriod(s, c, ClampPeriod(ch.period + offset));
  ch.vibratoPos = (ch.vibratoPos + (ch.vibratoParam >> 4)) & (VibratoSteps - 1);
}

void Retrigger(MusicSystem& s, int c, uint8_t count) {
  ChannelState& ch = s.channels[c];
  GusSetPosition(s, uint8_t(c), SampleStart(s, ch.sample) + 2);
  ch.retrigCount = count;
}

void NoteCutCountdown(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  const uint8_t y = ch.param & 15;
  if (y) {
    ch.param = uint8_t((ch.param & 0xF0) | (y - 1));
    return;
  }
  GusVolumeRamp(s, uint8_t(c), int16_t(ch.volumeWord >> 8), CutRampLevel, VolumeRampRate);
  ch.volumeWord = 0;
  ch.command = CmdNone;
}

// The delayed note starts at full level, from offset 2, with loop and end
// addresses one byte apart from those of the note trigger.
void DelayedNote(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  const SampleInfo& info = SampleOf(s, ch.sample);
  const uint32_t a = SampleStart(s, ch.sample);
  const uint8_t voice = uint8_t(c);
  ch.effectDelay = DelayedNoteDone;
  ch.volumeWord = GusVolumeWord(ch.volume, s.song.GlobalVolume);
  GusSetPan(s, voice, ch.pan);
  const uint16_t frequency = GusPeriodToFrequency(s, ch.period);
  if (info.looped)
    GusStartVoice(s, voice, gf1::Loop, a + 2, a + info.loopStart, a + info.loopEnd - 1, frequency, ch.volumeWord);
  else
    GusStartVoice(s, voice, gf1::PlayOnce, a + 2, a, a + info.length + 1, frequency, ch.volumeWord);
}

void Extended(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  switch (ch.param >> 4) {
    case ExtRetrigger:
      if (--ch.retrigCount == 0) Retrigger(s, c, ch.param & 15);
      break;
    case ExtNoteCut:
      NoteCutCountdown(s, c);
      break;
    case ExtNoteDelay:
      DelayedNote(s, c);
      break;
    default:
      break;
  }
}

// The level after a retrigger with volume change x.
int32_t RetriggerLevel(int32_t v, uint8_t x) {
  static constexpr int8_t Change[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  if (x == RetriggerHalve) return v / 2;
  if (x == RetriggerDouble) return v * 2;
  return v + Change[x];
}

void RetriggerWithVolume(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  if (--ch.retrigCount != 0) return;
  SetChannelLevel(s, c, RetriggerLevel(ch.volume, ch.param >> 4));
  Retrigger(s, c, ch.param & 15);
  GusSetVoiceMode(s, uint8_t(c), SampleOf(s, ch.sample).looped ? gf1::Loop : gf1::PlayOnce);
}

void TickChannel(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  if (ch.command == CmdNone) return;
  if (ch.effectDelay > 0 && --ch.effectDelay > 0) return;
  const uint8_t x = ch.param >> 4, y = ch.param & 15;
  switch (ch.command) {
    case CmdArpeggio:
      Arpeggio(s, c);
      break;
    case CmdPortaUp:
      SetChannelPeriod(s, c, ch.period - PeriodSlideStep * ch.param);
      break;
    case CmdPortaDown:
      SetChannelPeriod(s, c, ch.period + PeriodSlideStep * ch.param);
      break;
    case CmdTonePorta:
      TonePorta(s, c);
      break;
    case CmdVibrato:
      Vibrato(s, c);
      break;
    case CmdTonePortaSlide:
      SetChannelLevel(s, c, y ? ch.volume - y : ch.volume + x);
      TonePorta(s, c);
      break;
    case CmdVibratoSlide:
      Vibrato(s, c);
      SetChannelLevel(s, c, ch.volume + ch.slideStep);
      break;
    case CmdVolumeSlide:
      SetChannelLevel(s, c, ch.volume + ch.slideStep);
      break;
    case CmdExtended:
      Extended(s, c);
      break;
    case CmdRetrigger:
      RetriggerWithVolume(s, c);
      break;
    default:
      break;
  }
}

}  // namespace

void TickEffects(MusicSystem& s) {
  for (int c = 0; c < PlayedChannels(s); ++c) TickChannel(s, c);
}

}  // namespace dubla

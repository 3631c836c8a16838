#include "player/notes.h"

#include <algorithm>

#include "player/music_system.h"
#include "player/playing.h"

namespace dubla {

namespace {

constexpr uint16_t RampStartWord = 0x4E00;  // the quiet level a started voice ramps up from
constexpr int16_t RampStartLevel = 0x4E;

enum class Decision : uint8_t { Start, Level, Delay };

// What a channel's step decides before its voice is programmed.
struct Trigger {
  Decision decision;
  uint16_t level;
  uint16_t period;
  uint16_t note;
  uint16_t frequency;
  uint32_t offset;
};

// The commands that must act while the voice is being started.
void RowCommand(MusicSystem& s, int c, const PatternCell& cell, Trigger& t) {
  ChannelState& ch = s.channels[c];
  if (cell.volume <= MaxLevel) t.level = cell.volume;
  const uint8_t x = cell.param >> 4;
  const uint8_t y = cell.param & 15;
  switch (cell.command) {
    case CmdSampleOffset:
      t.offset = cell.param * SampleOffsetStep;
      ch.command = CmdSampleOffset;
      ch.param = cell.param;
      ch.rowHandled = 1;
      break;
    case CmdSetVolume: {
      const uint8_t level = std::min(cell.param, MaxLevel);
      t.level = level;
      ch.command = CmdSetVolume;
      ch.param = level;
      ch.rowHandled = 1;
      break;
    }
    case CmdExtended:
      if (x == ExtSetPan) {
        ch.pan = y;
        GusSetPan(s, uint8_t(c), y);
      } else if (x == ExtNoteCut && y == 0) {
        t.decision = Decision::Level;
        GusStopVoice(s, uint8_t(c));
      } else if (x == ExtNoteDelay) {
        t.decision = y ? Decision::Delay : Decision::Start;
      }
      break;
    default:
      break;
  }
}

void StartVoice(MusicSystem& s, int c, const Trigger& t, unsigned sample) {
  const ChannelState& ch = s.channels[c];
  const SampleInfo& info = SampleOf(s, sample);
  const uint32_t a = SampleStart(s, sample);
  const uint8_t voice = uint8_t(c);
  if (info.looped)
    GusStartVoice(s, voice, gf1::Loop, a + t.offset, a + info.loopStart, a + info.loopEnd, t.frequency, RampStartWord);
  else
    GusStartVoice(s, voice, gf1::PlayOnce, a + t.offset, a + t.offset, a + info.length, t.frequency, RampStartWord);
  GusVolumeRamp(s, voice, RampStartLevel, int16_t(ch.volumeWord >> 8), VolumeRampRate);
}

void TriggerChannel(MusicSystem& s, int c, const PatternCell& cell) {
  ChannelState& ch = s.channels[c];

  // Undo the last arpeggio step before the new row is read.
  if (ch.command == CmdArpeggio) {
    ch.note = ch.baseNote;
    ch.period = ArpeggioPeriod(s, NoteSemitone(ch.baseNote), NoteOctave(ch.baseNote), ch.sample);
    SendPeriod(s, c, ch.period);
  }
  if (cell.note == NoteCut)
    ch.note = NoteCut;
  else if (ch.note == NoteCut)
    ch.note = ch.baseNote;
  if (cell.note >= NoteCut && cell.instrument == 0) return;

  Trigger t{Decision::Start, ch.volume, ch.period, ch.note, GusPeriodToFrequency(s, ch.period), 2};

  unsigned sample = ch.sample;
  if (cell.instrument != 0) {
    sample = cell.instrument;
    if (sample == ch.sample) t.decision = Decision::Level;
  }
  const bool finetune = cell.command == CmdExtended && (cell.param >> 4) == ExtFinetune;
  const uint32_t c4Speed = finetune ? FinetuneRate[cell.param & 15] : SampleOf(s, sample).c4Speed;

  if (cell.command == CmdTonePorta || cell.command == CmdTonePortaSlide) {
    t.decision = Decision::Level;
    if (cell.note < NoteCut) {
      t.note = cell.note;
      ch.targetPeriod = NotePeriod(s, cell.note, c4Speed);
    }
  } else if (cell.note < NoteCut) {
    t.note = cell.note;
    t.period = NotePeriod(s, cell.note, c4Speed);
    ch.targetPeriod = ch.period = t.period;
    t.frequency = GusPeriodToFrequency(s, t.period);
    t.decision = Decision::Start;
  }
  if (cell.instrument != 0) {
    t.level = ClampLevel(SampleOf(s, sample).volume);
    if (cell.instrument != ch.sample) t.decision = Decision::Start;
  }

  ch.rowHandled = 0;
  RowCommand(s, c, cell, t);

  ch.volume = t.level;
  ch.note = ch.baseNote = t.note;
  ch.sample = uint8_t(sample);
  const uint16_t oldWord = ch.volumeWord;
  ch.volumeWord = GusVolumeWord(t.level, s.song.GlobalVolume);
  t.offset = std::min(t.offset, SampleOf(s, sample).length);

  switch (t.decision) {
    case Decision::Start:
      StartVoice(s, c, t, sample);
      break;
    case Decision::Level:
      RampVolume(s, c, oldWord, ch.volumeWord);
      break;
    case Decision::Delay:
      break;
  }
}

}  // namespace

uint16_t NotePeriod(const MusicSystem& s, uint8_t note, uint32_t c4Speed) {
  const uint32_t octave = NoteOctave(note);
  const uint32_t base = uint32_t(PeriodTable[NoteSemitone(note)]) * 16;
  const uint32_t rate = PlayRate(c4Speed);
  uint32_t period;
  if (rate == 8363)
    period = base >> octave;
  else if (s.song.SongFormat == FormatS3m)
    period = (base >> octave) * 8363 / rate;
  else
    period = ((base * 8363) >> octave) / rate;
  return ClampPeriod(int32_t(std::min<uint32_t>(period, MaxPeriod)));
}

void TriggerNotes(MusicSystem& s) {
  const uint8_t* pattern = CurrentPattern(s);
  for (int c = 0; c < PlayedChannels(s); ++c) TriggerChannel(s, c, CellAt(s, pattern, c));
}

}  // namespace dubla

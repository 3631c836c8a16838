#include <algorithm>

#include "player/effects.h"
#include "player/music_system.h"
#include "player/playing.h"

namespace dubla {

namespace {

// A parameter nibble of S3M's slides that makes the slide a fine (F) or extra-fine (E) one.
constexpr uint8_t S3mFine = 0xF;
constexpr uint8_t S3mExtraFine = 0xE;
// Set pan parameters above the plain pans 0 to 0x7F.
constexpr uint8_t PanParamRight = 0x80;
constexpr uint8_t PanParamSurround = 0xA4;
// A tick effect set on a row starts on the row's second tick: the delay's
// first count is the row's own tick.
constexpr uint8_t FromSecondTick = 2;
// Speed or tempo: parameters up to this one set the speed.
constexpr uint8_t LastSpeedParam = 32;

// Parameter memory: 0 takes the remembered value, anything else is remembered.
uint8_t Remember(uint8_t param, uint8_t& memory) {
  if (param == 0) return memory;
  memory = param;
  return param;
}

// The volume slide setting shared by commands 6, 10 and 21: a low nibble
// slides down by itself, otherwise the high nibble slides up.
void SetSlide(ChannelState& ch, uint8_t param) {
  param = param ? param : ch.slideMemory;
  if (param & 15) {
    param &= 15;
    ch.slideStep = int8_t(-param);
  } else {
    ch.slideStep = int8_t(param >> 4);
  }
  ch.slideMemory = ch.param = param;
}

void PatternLoop(MusicSystem& s, uint8_t y) {
  SequencerState& q = s.seq;
  if (y == 0) {
    q.LoopStartRow = q.SongRow;
    return;
  }
  if (!q.LoopActive) {
    q.LoopCount = y;
    q.LoopActive = true;
  }
  if (q.LoopCount == 0) {
    q.LoopActive = false;
    q.LoopStartRow = 0;
    return;
  }
  --q.LoopCount;
  q.NextRow = uint8_t(q.LoopStartRow);
  q.JumpPending = 1;
}

// Waveforms 0 to 2 exist; the two low bits both set mean sine.
uint8_t VibratoWaveform(uint8_t y) { return (y & 3) == 3 ? 0 : y & 3; }

void Extended(MusicSystem& s, int c, uint8_t x, uint8_t y) {
  ChannelState& ch = s.channels[c];
  switch (x) {
    case ExtFinePortaUp:
      SetChannelPeriod(s, c, ch.period - PeriodSlideStep * y);
      break;
    case ExtFinePortaDown:
      SetChannelPeriod(s, c, ch.period + PeriodSlideStep * y);
      break;
    case ExtVibratoWave:
      ch.vibratoWave = VibratoWaveform(y);
      break;
    case ExtPatternLoop:
      PatternLoop(s, y);
      break;
    case ExtSetPan:
      ch.pan = y;
      GusSetPan(s, uint8_t(c), y);
      break;
    case ExtRetrigger:
      if (y) ch.retrigCount = y;
      break;
    case ExtFineVolumeUp:
      SetChannelLevel(s, c, ch.volume + y);
      break;
    case ExtFineVolumeDown:
      SetChannelLevel(s, c, ch.volume - y);
      break;
    case ExtNoteDelay:
      if (y)
        ch.effectDelay = uint8_t(y + 1);
      else
        ch.command = CmdNone;
      break;
    case ExtPatternDelay:
      s.seq.PatternDelay = y;
      break;
    default:
      break;
  }
}

// S3M portamento with its fine (Fx) and extra-fine (Ex) forms; direction +1 is down.
void S3mPorta(MusicSystem& s, int c, int direction, uint8_t extraFineCommand, uint8_t fineSubCommand,
              uint8_t slideCommand) {
  ChannelState& ch = s.channels[c];
  const uint8_t p = ch.param = Remember(ch.param, ch.portaMemory);
  const uint8_t x = p >> 4, y = p & 15;
  if (x == S3mFine) {
    ch.command = CmdExtended;
    ch.param = uint8_t(fineSubCommand << 4 | y);
    SetChannelPeriod(s, c, ch.period + direction * PeriodSlideStep * y);
  } else if (x == S3mExtraFine) {
    ch.command = extraFineCommand;
    ch.param = y;
    SetChannelPeriod(s, c, ch.period + direction * y);
  } else {
    ch.command = slideCommand;
  }
  ch.effectDelay = FromSecondTick;
}

void S3mVolumeSlide(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  const uint8_t p = ch.param ? ch.param : ch.slideMemory;
  const uint8_t x = p >> 4, y = p & 15;
  if ((x == S3mFine && y) || (y == S3mFine && x)) {
    SetChannelLevel(s, c, x == S3mFine ? ch.volume - y : ch.volume + x);
    ch.param = ch.slideMemory = p;
  } else {
    SetSlide(ch, p);
    ch.command = CmdVolumeSlide;
  }
  ch.effectDelay = FromSecondTick;
}

void SetPan(MusicSystem& s, int c, uint8_t p) {
  uint8_t pan;
  if (p < PanParamRight)
    pan = p / 8;
  else if (p == PanParamRight)
    pan = 15;
  else if (p == PanParamSurround)
    pan = PanCentre;
  else
    return;  // no pan of its own: the channel keeps the one it has
  s.channels[c].pan = pan;
  GusSetPan(s, uint8_t(c), pan);
}

// A command with nothing to do on its row or ticks: the channel forgets it.
void NoEffect(ChannelState& ch) {
  ch.command = CmdNone;
  ch.param = 0;
}

void SetVolumeCommand(MusicSystem& s, int c, uint8_t p) {
  ChannelState& ch = s.channels[c];
  const uint16_t level = std::min(p, MaxLevel);
  ch.param = uint8_t(level);
  ch.volume = level;
  const uint16_t oldWord = ch.volumeWord;
  ch.volumeWord = GusVolumeWord(level, s.song.GlobalVolume);
  if (ch.volumeWord == oldWord) return;
  GusSetVolume(s, uint8_t(c), oldWord);
  RampVolume(s, c, oldWord, ch.volumeWord);
}

void Command(MusicSystem& s, int c) {
  ChannelState& ch = s.channels[c];
  SequencerState& q = s.seq;
  const uint8_t p = ch.param;
  const uint8_t x = p >> 4, y = p & 15;
  switch (ch.command) {
    case CmdArpeggio:
      ch.arpeggio1 = x;
      ch.arpeggio2 = y;
      ch.arpeggioTick = 0;
      ch.baseNote = ch.note;
      break;
    case CmdPortaUp:
      ch.param = Remember(p, ch.portaUpMemory);
      ch.effectDelay = FromSecondTick;
      break;
    case CmdPortaDown:
      ch.param = Remember(p, ch.portaMemory);
      ch.effectDelay = FromSecondTick;
      break;
    case CmdTonePorta:
      if (p) ch.portaSpeed = p;
      ch.param = uint8_t(ch.portaSpeed);
      if (ch.period != ch.targetPeriod)
        ch.effectDelay = FromSecondTick;
      else
        ch.command = CmdNone;
      break;
    case CmdVibrato: {
      const uint8_t speed = x ? x : ch.vibratoParam >> 4;
      const uint8_t depth = y ? y : ch.vibratoParam & 15;
      ch.param = ch.vibratoParam = uint8_t(speed * 16 + depth);
      break;
    }
    case CmdTonePortaSlide: {
      uint8_t slide = p ? p : ch.slideMemory;
      if (slide & 15) slide &= 15;
      ch.slideMemory = ch.param = slide;
      break;
    }
    case CmdVibratoSlide:
      SetSlide(ch, p);
      break;
    case CmdTremolo:
      ch.param = Remember(p, ch.tremoloMemory);
      break;
    case CmdSetPan:
      SetPan(s, c, p);
      break;
    case CmdSampleOffset:
      GusSetPosition(s, uint8_t(c), SampleStart(s, ch.sample) + p * SampleOffsetStep);
      break;
    case CmdVolumeSlide:
      SetSlide(ch, p);
      ch.effectDelay = FromSecondTick;
      break;
    case CmdPositionJump:
      if (p < s.song.SongLength) {
        q.NextOrder = p;
        if (!q.JumpPending) q.NextRow = 0;
        q.JumpPending = 1;
      }
      break;
    case CmdSetVolume:
      SetVolumeCommand(s, c, p);
      break;
    case CmdPatternBreak:
      q.NextOrder = uint8_t(q.SongOrder + 1);
      q.NextRow = uint8_t(10 * x + y);
      q.JumpPending = 1;
      break;
    case CmdExtended:
      Extended(s, c, x, y);
      break;
    case CmdSpeedTempo:
      if (p <= LastSpeedParam) {
        q.Speed = p;
      } else {
        q.Tempo = p;
        s.timer.TickPeriod = TickPeriodForTempo(p, TickRounding::Nearest);
      }
      break;
    case CmdSetSpeed:
      q.Speed = p;
      break;
    case CmdS3mPortaDown:
      S3mPorta(s, c, +1, CmdExtraFinePortaDown, ExtFinePortaDown, CmdPortaDown);
      break;
    case CmdS3mPortaUp:
      S3mPorta(s, c, -1, CmdExtraFinePortaUp, ExtFinePortaUp, CmdPortaUp);
      break;
    case CmdS3mVolumeSlide:
      S3mVolumeSlide(s, c);
      break;
    case CmdRetrigger:
      if (y && ch.retrigCount == 0) ch.retrigCount = y;
      break;
    case CmdGlobalVolume:
      if (p <= MaxLevel) s.song.GlobalVolume = p;
      break;
    // In a cell, command 19 stands for the S3M S sub-commands the player has no use for.
    case CmdExtraFinePortaDown:
    default:
      NoEffect(ch);
      break;
  }
}

void RowChannel(MusicSystem& s, int c, const PatternCell& cell) {
  ChannelState& ch = s.channels[c];
  if (ch.note == NoteCut) GusStopVoice(s, uint8_t(c));
  if (ch.rowHandled) {
    ch.rowHandled = 0;
    return;
  }
  if (ch.command != CmdRetrigger) ch.retrigCount = 0;  // consecutive retrigger rows keep counting
  ch.effectDelay = 0;
  ch.command = cell.command;
  ch.param = cell.param;
  if (cell.volume < 255 && cell.command != CmdSetVolume) {
    ch.volume = std::min(cell.volume, MaxLevel);
    const uint16_t oldWord = ch.volumeWord;
    ch.volumeWord = GusVolumeWord(ch.volume, s.song.GlobalVolume);
    if (ch.volumeWord != oldWord) RampVolume(s, c, oldWord, ch.volumeWord);
  }
  if (ch.command != CmdNone) Command(s, c);
}

}  // namespace

void RowEffects(MusicSystem& s) {
  SequencerState& q = s.seq;
  q.NextOrder = q.SongOrder;
  q.NextRow = q.SongRow;
  q.JumpPending = 0;
  q.PatternDelay = 0;
  const uint8_t* pattern = CurrentPattern(s);
  for (int c = 0; c < PlayedChannels(s); ++c) RowChannel(s, c, CellAt(s, pattern, c));
}

}  // namespace dubla

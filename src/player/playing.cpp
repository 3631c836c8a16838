#include "player/playing.h"

#include <algorithm>
#include <cstring>

#include "player/music_system.h"

namespace dubla {

namespace {
constexpr uint32_t MiddleCRate = 8363;
const SampleInfo NoSample{};
}  // namespace

int PlayedChannels(const MusicSystem& s) { return std::min<int>(s.song.UsedChannels, MaxChannels); }

const uint8_t* CurrentPattern(MusicSystem& s) {
  return s.load.store.PatternAddress(s, s.song.OrderList[s.seq.SongOrder]);
}

PatternCell CellAt(const MusicSystem& s, const uint8_t* pattern, int channel) {
  const int channels = s.song.SongChannels;
  if (!pattern || s.seq.SongRow >= RowsPerPattern || channel >= channels) return EmptyCell;
  PatternCell cell;
  std::memcpy(&cell, pattern + (s.seq.SongRow * channels + channel) * sizeof(PatternCell), sizeof cell);
  return cell;
}

const SampleInfo& SampleOf(const MusicSystem& s, unsigned sample) {
  return sample < SampleCount ? s.song.SampleInfo[sample] : NoSample;
}

uint32_t SampleStart(const MusicSystem& s, unsigned sample) {
  return sample < SampleCount ? s.gus.SampleAddress[sample] : 0;
}

uint32_t PlayRate(uint32_t c4Speed) { return c4Speed ? c4Speed : MiddleCRate; }

uint16_t ClampPeriod(int32_t period) { return uint16_t(std::clamp<int32_t>(period, MinPeriod, MaxPeriod)); }

uint16_t ClampLevel(int32_t level) { return uint16_t(std::clamp<int32_t>(level, 0, MaxLevel)); }

uint16_t ArpeggioPeriod(const MusicSystem& s, unsigned semitone, unsigned octave, unsigned sample) {
  const uint32_t base = octave < 32 ? (uint32_t(PeriodTable[semitone & 15]) * 16) >> octave : 0;
  const uint32_t quotient = base * MiddleCRate / PlayRate(SampleOf(s, sample).c4Speed);
  if (quotient == 0 || quotient > 0xFFFF) return ClampPeriod(int32_t(std::min<uint32_t>(quotient, MaxPeriod)));
  return uint16_t(quotient);
}

void SendPeriod(MusicSystem& s, int channel, uint16_t period) {
  GusSetFrequency(s, uint8_t(channel), GusPeriodToFrequency(s, period));
}

void SetChannelPeriod(MusicSystem& s, int channel, int32_t period) {
  ChannelState& ch = s.channels[channel];
  ch.period = ClampPeriod(period);
  SendPeriod(s, channel, ch.period);
}

void RampVolume(MusicSystem& s, int channel, uint16_t fromWord, uint16_t toWord) {
  GusVolumeRamp(s, uint8_t(channel), int16_t(fromWord >> 8), int16_t(toWord >> 8), VolumeRampRate);
}

void SetChannelLevel(MusicSystem& s, int channel, int32_t level) {
  ChannelState& ch = s.channels[channel];
  ch.volume = ClampLevel(level);
  ch.volumeWord = GusVolumeWord(ch.volume, s.song.GlobalVolume);
  GusSetVolume(s, uint8_t(channel), ch.volumeWord);
}

}  // namespace dubla

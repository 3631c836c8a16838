#include "player/playing.h"

#include <algorithm>
#include <cstring>

#include "system.h"

namespace dubla {

namespace {
constexpr uint32_t MiddleCRate = 8363;
const SampleInfo NoSample{};
}  // namespace

int PlayedChannels(const System& s) { return std::min<int>(s.song.UsedChannels, MaxChannels); }

const uint8_t* CurrentPattern(System& s) { return s.load.store.PatternAddress(s, s.song.OrderList[s.seq.SongOrder]); }

PatternCell CellAt(const System& s, const uint8_t* pattern, int channel) {
  const int channels = s.song.SongChannels;
  if (!pattern || s.seq.SongRow >= RowsPerPattern || channel >= channels) return EmptyCell;
  PatternCell cell;
  std::memcpy(&cell, pattern + (s.seq.SongRow * channels + channel) * sizeof(PatternCell), sizeof cell);
  return cell;
}

const SampleInfo& SampleOf(const System& s, unsigned sample) {
  return sample < SampleCount ? s.song.SampleInfo[sample] : NoSample;
}

uint32_t SampleStart(const System& s, unsigned sample) {
  return sample < SampleCount ? s.gus.SampleAddress[sample] : 0;
}

uint32_t PlayRate(uint32_t c4Speed) { return c4Speed ? c4Speed : MiddleCRate; }

uint16_t ClampPeriod(int32_t period) { return uint16_t(std::clamp<int32_t>(period, MinPeriod, MaxPeriod)); }

uint16_t ClampLevel(int32_t level) { return uint16_t(std::clamp<int32_t>(level, 0, MaxLevel)); }

uint16_t ArpeggioPeriod(const System& s, unsigned semitone, unsigned octave, unsigned sample) {
  const uint32_t base = octave < 32 ? (uint32_t(PeriodTable[semitone & 15]) * 16) >> octave : 0;
  const uint32_t quotient = base * MiddleCRate / PlayRate(SampleOf(s, sample).c4Speed);
  if (quotient == 0 || quotient > 0xFFFF) return ClampPeriod(int32_t(std::min<uint32_t>(quotient, MaxPeriod)));
  return uint16_t(quotient);
}

void SendPeriod(System& s, int channel, uint16_t period) {
  GusSetFrequency(s, uint8_t(channel), GusPeriodToFrequency(s, period));
}

void SetChannelPeriod(System& s, int channel, int32_t period) {
  ChannelState& ch = s.channels[channel];
  ch.period = ClampPeriod(period);
  SendPeriod(s, channel, ch.period);
}

void RampVolume(System& s, int channel, uint16_t fromWord, uint16_t toWord) {
  GusVolumeRamp(s, uint8_t(channel), int16_t(fromWord >> 8), int16_t(toWord >> 8), VolumeRampRate);
}

void SetChannelLevel(System& s, int channel, int32_t level) {
  ChannelState& ch = s.channels[channel];
  ch.volume = ClampLevel(level);
  ch.volumeWord = GusVolumeWord(s, ch.volume);
  GusSetVolume(s, uint8_t(channel), ch.volumeWord);
}

}  // namespace dubla

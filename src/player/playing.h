// Small pieces that the note trigger, the row effects and the tick effects
// share: reading the row now playing, sample records, period arithmetic.
#pragma once

#include <cstdint>

#include "player/song.h"

namespace dubla {

struct MusicSystem;

// Channels the player walks on every row and tick, never more than it has records for.
int PlayedChannels(const MusicSystem& s);

// The block of the pattern now playing, fetched through the pattern store (null when it has none).
const uint8_t* CurrentPattern(MusicSystem& s);
// The cell of (SongRow, channel); an empty cell where the block has none to give.
PatternCell CellAt(const MusicSystem& s, const uint8_t* pattern, int channel);

// Sample records by the index a cell or channel holds; an index past the
// table names an empty record at card address 0.
const SampleInfo& SampleOf(const MusicSystem& s, unsigned sample);
uint32_t SampleStart(const MusicSystem& s, unsigned sample);
// A c4Speed of 0 (S3M record 0, empty or damaged records) plays as 8363.
uint32_t PlayRate(uint32_t c4Speed);

// Rate of every volume ramp the player starts.
inline constexpr int16_t VolumeRampRate = 31;

uint16_t ClampPeriod(int32_t period);
uint16_t ClampLevel(int32_t level);
// The arpeggio's unclamped period of a semitone and octave on a sample; only
// a quotient that a 16-bit period cannot hold, or 0, is brought into range.
uint16_t ArpeggioPeriod(const MusicSystem& s, unsigned semitone, unsigned octave, unsigned sample);
void SendPeriod(MusicSystem& s, int channel, uint16_t period);
// A channel's period, clamped, stored and sent at once.
void SetChannelPeriod(MusicSystem& s, int channel, int32_t period);
// Ramps a voice between the 8-bit tops of two volume words.
void RampVolume(MusicSystem& s, int channel, uint16_t fromWord, uint16_t toWord);
// A channel's level, clamped, stored with its volume word and set at once, without a ramp.
void SetChannelLevel(MusicSystem& s, int channel, int32_t level);

}  // namespace dubla

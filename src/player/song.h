// The song model: the one in-memory form of a loaded module, whatever file
// format it came from.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "gus/gus.h"

namespace dubla {

static_assert(std::endian::native == std::endian::little, "records are read from files as stored");

inline constexpr uint8_t NoteCut = 254;
inline constexpr uint8_t NoNote = 255;
inline constexpr uint8_t OrderSkip = 254;  // skip marker in the order list
inline constexpr uint8_t OrderEnd = 255;   // S3M end marker
inline constexpr uint16_t MinPeriod = 5;
inline constexpr uint16_t MaxPeriod = 32000;
// Periods are four times a MOD file's (C-4 is 1712 here, 428 there): a slide
// by one of the file's units moves the period by this.
inline constexpr int PeriodSlideStep = 4;
// A sample offset command's parameter counts in steps of this many bytes.
inline constexpr uint32_t SampleOffsetStep = 256;

// A note byte: the octave in the high nibble, the semitone in the low one.
constexpr unsigned NoteOctave(unsigned note) { return (note & 0xFF) >> 4; }
constexpr unsigned NoteSemitone(unsigned note) { return note & 15; }
constexpr uint16_t PackNote(unsigned octave, unsigned semitone) { return uint16_t(octave * 16 + semitone); }
inline constexpr int MaxPatterns = 128;
inline constexpr int MaxOrders = 256;  // the order list's length
inline constexpr int MaxChannels = 32;
inline constexpr int SampleCount = 100;

inline constexpr uint16_t FormatMod = 1;
inline constexpr uint16_t FormatS3m = 2;

// Internal command numbers: the contract between the loaders and the effects.
inline constexpr uint8_t CmdArpeggio = 0;
inline constexpr uint8_t CmdPortaUp = 1;
inline constexpr uint8_t CmdPortaDown = 2;
inline constexpr uint8_t CmdTonePorta = 3;
inline constexpr uint8_t CmdVibrato = 4;
inline constexpr uint8_t CmdTonePortaSlide = 5;
inline constexpr uint8_t CmdVibratoSlide = 6;
inline constexpr uint8_t CmdTremolo = 7;
inline constexpr uint8_t CmdSetPan = 8;
inline constexpr uint8_t CmdSampleOffset = 9;
inline constexpr uint8_t CmdVolumeSlide = 10;
inline constexpr uint8_t CmdPositionJump = 11;
inline constexpr uint8_t CmdSetVolume = 12;
inline constexpr uint8_t CmdPatternBreak = 13;
inline constexpr uint8_t CmdExtended = 14;
inline constexpr uint8_t CmdSpeedTempo = 15;
inline constexpr uint8_t CmdSetSpeed = 16;
inline constexpr uint8_t CmdS3mPortaDown = 17;
inline constexpr uint8_t CmdS3mPortaUp = 18;
inline constexpr uint8_t CmdExtraFinePortaDown = 19;
inline constexpr uint8_t CmdExtraFinePortaUp = 20;
inline constexpr uint8_t CmdS3mVolumeSlide = 21;
inline constexpr uint8_t CmdRetrigger = 22;
inline constexpr uint8_t CmdGlobalVolume = 23;
inline constexpr uint8_t CmdNone = 255;

// Sub-commands of CmdExtended: the parameter's high nibble; the low one is their value.
inline constexpr uint8_t ExtFinePortaUp = 0x1;
inline constexpr uint8_t ExtFinePortaDown = 0x2;
inline constexpr uint8_t ExtVibratoWave = 0x4;
inline constexpr uint8_t ExtFinetune = 0x5;
inline constexpr uint8_t ExtPatternLoop = 0x6;
inline constexpr uint8_t ExtSetPan = 0x8;
inline constexpr uint8_t ExtRetrigger = 0x9;
inline constexpr uint8_t ExtFineVolumeUp = 0xA;
inline constexpr uint8_t ExtFineVolumeDown = 0xB;
inline constexpr uint8_t ExtNoteCut = 0xC;
inline constexpr uint8_t ExtNoteDelay = 0xD;
inline constexpr uint8_t ExtPatternDelay = 0xE;

struct PatternCell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t command;
  uint8_t param;
  bool operator==(const PatternCell&) const = default;
};
static_assert(sizeof(PatternCell) == 5);
inline constexpr PatternCell EmptyCell{NoNote, 0, 255, CmdNone, 0};
inline constexpr int RowsPerPattern = 64;
inline constexpr int BytesPerChannel = RowsPerPattern * sizeof(PatternCell);  // 320

// One sample record: the layout of the S3M instrument header, 80 bytes.
struct SampleInfo {
  uint8_t kind;
  uint8_t fileName[12];
  uint8_t dataPara[3];
  uint32_t length;
  uint32_t loopStart;
  uint32_t loopEnd;
  uint8_t volume;
  uint8_t fineTune;
  uint8_t packing;
  uint8_t flags;
  uint32_t c4Speed;
  uint8_t looped;
  uint8_t unused[7];
  uint32_t dataOffset;
  uint8_t name[28];  // length byte, then up to 27 characters
  uint8_t tag[4];
};
static_assert(sizeof(SampleInfo) == 80);
static_assert(offsetof(SampleInfo, dataPara) == 13 && offsetof(SampleInfo, length) == 16);
static_assert(offsetof(SampleInfo, volume) == 28 && offsetof(SampleInfo, c4Speed) == 32);
static_assert(offsetof(SampleInfo, looped) == 36 && offsetof(SampleInfo, dataOffset) == 44);
static_assert(offsetof(SampleInfo, name) == 48 && offsetof(SampleInfo, tag) == 76);

extern const std::array<uint16_t, 16> PeriodTable;
extern const std::array<uint16_t, 16> FinetuneRate;
inline constexpr int VibratoSteps = 64;                          // one waveform's length
extern const std::array<int8_t, 3 * VibratoSteps> VibratoTable;  // sine, ramp, square

struct Song {
  std::array<uint8_t, MaxOrders> OrderList{};
  std::array<::dubla::SampleInfo, SampleCount> SampleInfo{};
  uint16_t SongLength = 0;
  uint16_t PatternCount = 0;
  uint16_t InstrumentCount = 0;
  uint16_t SongChannels = 0;
  uint16_t UsedChannels = 0;
  uint16_t InitialSpeed = 0;
  uint16_t InitialTempo = 0;
  uint16_t SongFormat = 0;
  std::array<uint8_t, MaxChannels> ChannelPan{};
  uint16_t GlobalVolume = MaxLevel;
};

}  // namespace dubla

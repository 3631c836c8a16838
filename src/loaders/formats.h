// The conversion tables and per-cell rules of the two module formats.
#pragma once

#include <array>
#include <cstdint>

#include "player/song.h"

namespace dubla {

// MOD: five octaves of Amiga periods, longest first, and their note codes.
extern const std::array<uint16_t, 60> ModPeriodTable;
extern const std::array<uint8_t, 60> ModNoteTable;
extern const std::array<uint8_t, MaxChannels> ModPanTable;

// The note whose period is nearest; a tie goes to the higher note. 0 is no note.
uint8_t ModNoteFromPeriod(uint16_t period);

// One 4-byte MOD cell in the file into a pattern cell.
PatternCell ConvertModCell(const uint8_t* bytes);

// S3M: start pans, and the command letter (1 = A) to internal command map.
extern const std::array<uint8_t, MaxChannels> S3mPanTable;
extern const std::array<uint8_t, 29> S3mCommandMap;

struct CommandParam {
  uint8_t command;
  uint8_t param;
};

// An S3M command byte and parameter into an internal command and parameter.
CommandParam ConvertS3mCommand(uint8_t command, uint8_t param);

}  // namespace dubla

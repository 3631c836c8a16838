// Note triggering: the first half of a row's processing.
#pragma once

#include <cstdint>

namespace dubla {

struct MusicSystem;

uint16_t NotePeriod(const MusicSystem& s, uint8_t note, uint32_t c4Speed);
void TriggerNotes(MusicSystem& s);

}  // namespace dubla

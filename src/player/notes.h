// Note triggering: the first half of a row's processing.
#pragma once

#include <cstdint>

namespace dubla {

struct System;

uint16_t NotePeriod(const System& s, uint8_t note, uint32_t c4Speed);
void TriggerNotes(System& s);

}  // namespace dubla

// The register protocol over the port words (register select, then data);
// the register numbers and bits are the card's own, in hardware/gf1_registers.h.
#pragma once

#include <cstdint>

#include "gus/gus.h"
#include "hardware/gf1_registers.h"

namespace dubla {

void GusWrite8(GusAccess s, uint8_t reg, uint8_t value);
void GusWrite16(GusAccess s, uint8_t reg, uint16_t value);
// Reads an 8-bit register through its read number (reg + gf1::ReadOffset).
uint8_t GusRead8(GusAccess s, uint8_t reg);

}  // namespace dubla

// The PC's interval timer (8253/8254) and interrupt controller (8259) as the
// system programs them: their ports, the end-of-interrupt command and the
// vector the BIOS gives the timer's IRQ 0. The emulated PC (machine/pc)
// decodes them; the timer service and player control use them.
#pragma once

#include <cstdint>

namespace pit {
inline constexpr uint16_t Channel0Port = 0x40;
inline constexpr uint16_t ControlPort = 0x43;
}  // namespace pit

namespace pic {
inline constexpr uint16_t CommandPort = 0x20;
inline constexpr uint8_t EndOfInterrupt = 0x20;  // non-specific
inline constexpr uint8_t TimerVector = 0x08;     // IRQ 0
}  // namespace pic

// The VGA's numbers as the card and its BIOS define them: the ports of the
// colour look-up table (DAC) and of the CRTC, the two video modes and the
// CRTC register the show changes. The emulated VGA (machine/vga, machine/pc)
// decodes them; the show writes them through the platform.
#pragma once

#include <cstdint>

namespace vga {

// The card's own register block: attribute controller to graphics controller.
inline constexpr uint16_t FirstPort = 0x3C0;
inline constexpr uint16_t LastPort = 0x3CF;
inline constexpr uint16_t DacWriteIndexPort = 0x3C8;  // the entry the next three data writes set
inline constexpr uint16_t DacDataPort = 0x3C9;        // red, green, blue; six bits each
// The CRTC at its colour-monitor address, and the status register beside it.
inline constexpr uint16_t CrtcIndexPort = 0x3D4;
inline constexpr uint16_t CrtcDataPort = 0x3D5;
inline constexpr uint16_t InputStatusPort = 0x3DA;

// Interrupt 10h, AH = 0.
inline constexpr uint8_t TextMode = 0x03;      // 80x25 colour text
inline constexpr uint8_t GraphicsMode = 0x13;  // 320x200, 256 colours

inline constexpr uint8_t CrtcMaximumScanLine = 0x09;
inline constexpr uint8_t MaximumScanLineMask = 0x1F;  // scan lines a row, less one; the bits above are others'

}  // namespace vga

// The GF1's numbers as the card defines them: port offsets from the base
// port, register numbers and the bits of the values written to them. The
// emulated card (machine/gf1) decodes them, the driver (gus/) and the timer
// service write them, the player passes voice-control values through the
// driver.
//
// Source: the card's public programming documentation, Advanced Gravis'
// "UltraSound Lowlevel ToolKit" (revision 2.21, 1994), chapter 2, "Hardware
// Information": 2.1 "I/O Port Map" for the ports; 2.6.1 "Global Registers"
// and 2.6.2 "Voice-specific Registers" for the registers and their bits.
#pragma once

#include <cstdint>

namespace gf1 {

// Port offsets from the base port.
inline constexpr uint16_t MixControlPort = 0x000;
inline constexpr uint16_t IrqStatusPort = 0x006;
inline constexpr uint16_t IrqDmaControlPort = 0x00B;
inline constexpr uint16_t RegisterControlPort = 0x00F;
inline constexpr uint16_t MidiControlPort = 0x100;
inline constexpr uint16_t VoiceSelectPort = 0x102;
inline constexpr uint16_t RegisterSelectPort = 0x103;
inline constexpr uint16_t DataLowPort = 0x104;   // 16-bit values; the high byte goes on to DataHighPort
inline constexpr uint16_t DataHighPort = 0x105;  // 8-bit values and register reads
inline constexpr uint16_t DramPort = 0x107;

// Voice registers (0x00 to 0x0D act on the selected voice).
inline constexpr uint8_t RegVoiceControl = 0x00;
inline constexpr uint8_t RegFrequency = 0x01;
inline constexpr uint8_t RegLoopStartHigh = 0x02;
inline constexpr uint8_t RegLoopStartLow = 0x03;
inline constexpr uint8_t RegEndHigh = 0x04;
inline constexpr uint8_t RegEndLow = 0x05;
inline constexpr uint8_t RegRampRate = 0x06;
inline constexpr uint8_t RegRampStart = 0x07;  // lower bound
inline constexpr uint8_t RegRampEnd = 0x08;    // upper bound
inline constexpr uint8_t RegVolume = 0x09;
inline constexpr uint8_t RegPositionHigh = 0x0A;  // the current address
inline constexpr uint8_t RegPositionLow = 0x0B;
inline constexpr uint8_t RegPan = 0x0C;
inline constexpr uint8_t RegRampControl = 0x0D;
// Global registers.
inline constexpr uint8_t RegActiveVoices = 0x0E;
inline constexpr uint8_t RegDmaControl = 0x41;
inline constexpr uint8_t RegDramLow = 0x43;
inline constexpr uint8_t RegDramHigh = 0x44;
inline constexpr uint8_t RegTimerControl = 0x45;
inline constexpr uint8_t RegSamplingControl = 0x49;
inline constexpr uint8_t RegReset = 0x4C;
// A register's read number is its number plus this.
inline constexpr uint8_t ReadOffset = 0x80;

// An address register pair holds address bits 19..7 in the high word's bits
// 12..0 and bits 6..0 in the low word's bits 15..9, the fraction below them.
inline constexpr uint32_t AddressField = 0x1FFF;
// DRAM I/O address (2.6.1.3): register 0x44 holds bits 19..16 in its low nibble.
inline constexpr uint8_t DramHighField = 0x0F;

// Current volume (2.6.2.10): the 12-bit volume in bits 15..4 of the register.
inline constexpr int VolumeShift = 4;
// Volume ramp start and end (2.6.2.8, 2.6.2.9): the top 8 bits of a 12-bit volume.
inline constexpr int RampBoundShift = 4;
// Volume ramp rate (2.6.2.7): the increment in bits 5..0, in bits 7..6 how
// many frames pass between increments.
inline constexpr uint8_t RampIncrementField = 0x3F;
inline constexpr int RampIntervalShift = 6;
// Pan position (2.6.2.13): 0 left to 15 right in the low nibble.
inline constexpr uint8_t PanField = 0x0F;

// Voice control and ramp control bits (the two registers share most of them).
inline constexpr uint8_t Stopped = 0x01;  // read back
inline constexpr uint8_t Stop = 0x02;
inline constexpr uint8_t Halted = Stopped | Stop;
inline constexpr uint8_t SixteenBit = 0x04;  // voice control
inline constexpr uint8_t Loop = 0x08;
inline constexpr uint8_t Bidirectional = 0x10;
inline constexpr uint8_t IrqEnable = 0x20;
inline constexpr uint8_t Decreasing = 0x40;  // ramp control
inline constexpr uint8_t Backward = 0x40;    // voice control
inline constexpr uint8_t IrqPending = 0x80;
// A voice-control value without any bit: 8-bit data played forward once, running.
inline constexpr uint8_t PlayOnce = 0x00;

// Active voices: the last voice's number in bits 4..0, bits 7..6 written as 1.
// The card runs 14 voices at the least, whatever the register asks for.
inline constexpr uint8_t ActiveVoicesFixedBits = 0xC0;
inline constexpr uint8_t LastVoiceField = 0x1F;
inline constexpr int MinActiveVoices = 14;
inline constexpr int MaxActiveVoices = 32;

// Reset register bits; with bit 0 clear the GF1 is held in reset.
inline constexpr uint8_t ResetHold = 0x00;
inline constexpr uint8_t ResetRun = 0x01;
inline constexpr uint8_t ResetDacEnable = 0x02;
inline constexpr uint8_t ResetIrqEnable = 0x04;

// Mix control bits.
inline constexpr uint8_t LineInOff = 0x01;
inline constexpr uint8_t LineOutOff = 0x02;
inline constexpr uint8_t LatchesEnable = 0x08;

}  // namespace gf1

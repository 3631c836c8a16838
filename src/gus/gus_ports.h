// The GF1 register numbers the driver uses and the register protocol over
// the port words (register select, then data).
#pragma once

#include <cstdint>

namespace dubla {

struct System;

inline constexpr uint8_t GusRegVoiceControl = 0x00;
inline constexpr uint8_t GusRegFrequency = 0x01;
inline constexpr uint8_t GusRegLoopStartHigh = 0x02;
inline constexpr uint8_t GusRegLoopStartLow = 0x03;
inline constexpr uint8_t GusRegEndHigh = 0x04;
inline constexpr uint8_t GusRegEndLow = 0x05;
inline constexpr uint8_t GusRegRampRate = 0x06;
inline constexpr uint8_t GusRegRampStart = 0x07;
inline constexpr uint8_t GusRegRampEnd = 0x08;
inline constexpr uint8_t GusRegVolume = 0x09;
inline constexpr uint8_t GusRegCurrentHigh = 0x0A;
inline constexpr uint8_t GusRegCurrentLow = 0x0B;
inline constexpr uint8_t GusRegPan = 0x0C;
inline constexpr uint8_t GusRegRampControl = 0x0D;
inline constexpr uint8_t GusRegActiveVoices = 0x0E;
inline constexpr uint8_t GusRegDmaControl = 0x41;
inline constexpr uint8_t GusRegDramLow = 0x43;
inline constexpr uint8_t GusRegDramHigh = 0x44;
inline constexpr uint8_t GusRegTimerControl = 0x45;
inline constexpr uint8_t GusRegSamplingControl = 0x49;
inline constexpr uint8_t GusRegReset = 0x4C;

void GusWrite8(System& s, uint8_t reg, uint8_t value);
void GusWrite16(System& s, uint8_t reg, uint16_t value);
// Reads an 8-bit register through its read number (reg + 0x80).
uint8_t GusRead8(System& s, uint8_t reg);

}  // namespace dubla

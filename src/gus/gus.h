// The card driver: ports and register protocol, detection and reset, voice
// programming with its conversions, and the card's sample memory.
#pragma once

#include <array>
#include <cstdint>

#include "hardware/gf1_registers.h"

namespace dubla {

class Platform;
struct File;

// Never a card's base port: before detection, still to be searched for; after it, no card.
inline constexpr uint16_t GusNoCard = 0x200;

struct GusState {
  uint16_t GusBasePort = GusNoCard;
  // Until a card is found the port words are the bare offsets.
  uint16_t GusVoiceSelectPort = gf1::VoiceSelectPort;
  uint16_t GusRegisterSelectPort = gf1::RegisterSelectPort;
  uint16_t GusDataLowPort = gf1::DataLowPort;
  uint16_t GusDataHighPort = gf1::DataHighPort;
  uint16_t GusDramPort = gf1::DramPort;
  uint16_t GusRate = 7056;
  uint32_t GusDramNext = 16;
  std::array<uint32_t, 100> SampleAddress{};
};

// What the driver works through: the platform that reaches the card, and
// the driver's own state. A system hands over its two (MusicSystem's conversion).
struct GusAccess {
  Platform& platform;
  GusState& gus;
};

// Volume levels, and the song's global volume, run from 0 to this: the
// levels the volume table converts, and the player's.
inline constexpr uint8_t MaxLevel = 64;

// Rate code for n active voices at index n (1 to 32; index 0 repeats 14 voices' code).
extern const std::array<uint16_t, 33> GusRateTable;
extern const std::array<uint16_t, MaxLevel + 1> GusVolumeTable;
inline constexpr uint8_t GusVolumeScale = 16;

// Access, detection and reset.
void GusDelay(GusAccess s);
uint8_t GusPeek(GusAccess s, uint32_t address);
void GusPoke(GusAccess s, uint32_t address, uint8_t value);
bool GusProbe(GusAccess s, uint16_t port);
void GusDetect(GusAccess s);
void GusSetActiveVoices(GusAccess s, int16_t lastVoice);
void GusReset(GusAccess s);
void GusShutdown(GusAccess s);

// Voices.
void GusSetFrequency(GusAccess s, uint8_t voice, uint16_t frequency);
void GusSetVoiceMode(GusAccess s, uint8_t voice, uint8_t mode);
void GusSetPan(GusAccess s, uint8_t voice, uint8_t pan);
void GusSetVolume(GusAccess s, uint8_t voice, uint16_t volume);
void GusStopVoice(GusAccess s, uint8_t voice);
void GusSetVoiceAddresses(GusAccess s, uint8_t voice, uint8_t mode, uint32_t current, uint32_t loopStart, uint32_t end);
void GusStartVoice(GusAccess s, uint8_t voice, uint8_t mode, uint32_t current, uint32_t loopStart, uint32_t end,
                   uint16_t frequency, uint16_t volume);
void GusVolumeRamp(GusAccess s, uint8_t voice, int16_t from, int16_t to, int16_t rate);
void GusSetPosition(GusAccess s, uint8_t voice, uint32_t position);
uint16_t GusPeriodToFrequency(GusAccess s, uint32_t period);
// A channel level under the song's global volume, both 0..MaxLevel, as a volume word.
uint16_t GusVolumeWord(uint16_t level, uint16_t globalVolume);

// Sample memory.
void GusUpload(GusAccess s, const uint8_t* source, uint32_t address, uint16_t count, uint8_t bias);

}  // namespace dubla

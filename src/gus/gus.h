// The card driver: ports and register protocol, detection and reset, voice
// programming with its conversions, and the card's sample memory.
#pragma once

#include <array>
#include <cstdint>

#include "hardware/gf1_registers.h"

namespace dubla {

struct System;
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

// Rate code for n active voices at index n (1 to 32; index 0 repeats 14 voices' code).
extern const std::array<uint16_t, 33> GusRateTable;
extern const std::array<uint16_t, 65> GusVolumeTable;
inline constexpr uint8_t GusVolumeScale = 16;

// Access, detection and reset.
void GusDelay(System& s);
uint8_t GusPeek(System& s, uint32_t address);
void GusPoke(System& s, uint32_t address, uint8_t value);
bool GusProbe(System& s, uint16_t port);
void GusDetect(System& s);
void GusSetActiveVoices(System& s, int16_t lastVoice);
void GusReset(System& s);
void GusShutdown(System& s);

// Voices.
void GusSetFrequency(System& s, uint8_t voice, uint16_t frequency);
void GusSetVoiceMode(System& s, uint8_t voice, uint8_t mode);
void GusSetPan(System& s, uint8_t voice, uint8_t pan);
void GusSetVolume(System& s, uint8_t voice, uint16_t volume);
void GusStopVoice(System& s, uint8_t voice);
void GusSetVoiceAddresses(System& s, uint8_t voice, uint8_t mode, uint32_t current, uint32_t loopStart, uint32_t end);
void GusStartVoice(System& s, uint8_t voice, uint8_t mode, uint32_t current, uint32_t loopStart, uint32_t end,
                   uint16_t frequency, uint16_t volume);
void GusVolumeRamp(System& s, uint8_t voice, int16_t from, int16_t to, int16_t rate);
void GusSetPosition(System& s, uint8_t voice, uint32_t position);
uint16_t GusPeriodToFrequency(const System& s, uint32_t period);
uint16_t GusVolumeWord(const System& s, uint16_t level);

// Sample memory.
void GusUpload(System& s, const uint8_t* source, uint32_t address, uint16_t count, uint8_t bias);
void UploadModSample(System& s, File& file, int sample);
void UploadS3mSample(System& s, File& file, int sample);
void UploadS3mSamples(System& s, File& file);

}  // namespace dubla

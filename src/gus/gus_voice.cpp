// Voice programming and the conversions from the player's periods and
// volume levels to GF1 register values.
#include <algorithm>

#include "gus/gus.h"
#include "gus/gus_ports.h"
#include "platform/platform.h"

namespace dubla {

// 16 x floor(F / 100) for the card's output rate F with n active voices (the
// rates by voice count: "Frequency Control Register" and "Active Voices",
// 2.6.2.2 and 2.6.2.15 of the card's Lowlevel ToolKit).
const std::array<uint16_t, 33> GusRateTable = {
    7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 6576, 6160,
    5808, 5488, 5184, 4928, 4704, 4480, 4288, 4112, 3936, 3792, 3648, 3520, 3392, 3280, 3184, 3072,
};

// Each level's volume word, less LevelZeroWord and scaled down by
// GusVolumeScale: a curve on the card's logarithmic volume ("Current
// Volume", 2.6.2.10).
const std::array<uint16_t, MaxLevel + 1> GusVolumeTable = {
    0,    1246, 1502, 1646, 1758, 1846, 1902, 1958, 2014, 2070, 2102, 2130, 2158, 2186, 2214, 2242, 2270,
    2298, 2326, 2344, 2358, 2372, 2386, 2400, 2414, 2428, 2442, 2456, 2470, 2484, 2498, 2512, 2526, 2540,
    2554, 2568, 2582, 2593, 2600, 2607, 2614, 2621, 2628, 2635, 2642, 2649, 2656, 2663, 2670, 2677, 2684,
    2691, 2698, 2705, 2712, 2719, 2726, 2733, 2740, 2747, 2754, 2761, 2768, 2775, 2782,
};

namespace {

constexpr uint32_t FrequencyDividend = 586580935;
constexpr uint16_t LevelZeroWord = 20000;  // level 0's word; each level adds its scaled table entry

// The GF1 takes an address as bits 19..7 in the high word and bits 6..0 at
// the top of the low word; anything above bit 19 is not an address line.
uint16_t AddressHigh(uint32_t address) { return uint16_t((address >> 7) & gf1::AddressField); }
uint16_t AddressLow(uint32_t address) { return uint16_t((address & 0x7F) << 9); }

void WriteAddress(GusAccess s, uint8_t highReg, uint32_t address) {
  GusWrite16(s, highReg, AddressHigh(address));
  GusWrite16(s, uint8_t(highReg + 1), AddressLow(address));
}

void SelectVoice(GusAccess s, uint8_t voice) { s.platform.Out8(s.gus.GusVoiceSelectPort, voice); }

// Register sequences stay whole: the timer handler selects voices too.
// Interrupts are enabled at the end whatever the caller had.
template <typename Body>
void Atomically(GusAccess s, Body body) {
  s.platform.DisableInterrupts();
  body();
  s.platform.EnableInterrupts();
}

}  // namespace

void GusSetFrequency(GusAccess s, uint8_t voice, uint16_t frequency) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    GusWrite16(s, gf1::RegFrequency, frequency);
  });
}

// The one voice routine on ports of its own, computed from the base port
// rather than taken from the port words: once a card is found they agree.
void GusSetVoiceMode(GusAccess s, uint8_t voice, uint8_t mode) {
  const uint16_t base = s.gus.GusBasePort;
  Atomically(s, [&] {
    s.platform.Out8(uint16_t(base + gf1::VoiceSelectPort), voice);
    s.platform.Out8(uint16_t(base + gf1::RegisterSelectPort), gf1::RegVoiceControl);
    s.platform.Out8(uint16_t(base + gf1::DataHighPort), mode);
  });
}

void GusSetPan(GusAccess s, uint8_t voice, uint8_t pan) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    GusWrite8(s, gf1::RegPan, pan);
  });
}

void GusSetVolume(GusAccess s, uint8_t voice, uint16_t volume) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    GusWrite8(s, gf1::RegRampControl, gf1::Stop);
    GusWrite16(s, gf1::RegVolume, volume);
  });
}

void GusStopVoice(GusAccess s, uint8_t voice) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    GusWrite8(s, gf1::RegRampControl, gf1::Stop);
    GusWrite16(s, gf1::RegVolume, 0);
    GusWrite8(s, gf1::RegRampControl, gf1::Stop);
    const uint8_t control = GusRead8(s, gf1::RegVoiceControl);
    GusWrite8(s, gf1::RegVoiceControl, uint8_t((control & ~gf1::IrqEnable) | gf1::Halted));
  });
}

void GusSetVoiceAddresses(GusAccess s, uint8_t voice, uint8_t mode, uint32_t current, uint32_t loopStart,
                          uint32_t end) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    GusWrite8(s, gf1::RegVoiceControl, gf1::Stop);
    WriteAddress(s, gf1::RegPositionHigh, current);
    WriteAddress(s, gf1::RegLoopStartHigh, loopStart);
    WriteAddress(s, gf1::RegEndHigh, end);
    GusWrite8(s, gf1::RegVoiceControl, uint8_t(mode & ~gf1::Stopped));
  });
}

void GusStartVoice(GusAccess s, uint8_t voice, uint8_t mode, uint32_t current, uint32_t loopStart, uint32_t end,
                   uint16_t frequency, uint16_t volume) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    GusWrite8(s, gf1::RegRampControl, gf1::Stop);
    GusWrite16(s, gf1::RegVolume, 0);
    GusWrite8(s, gf1::RegVoiceControl, gf1::Stop);
    GusWrite16(s, gf1::RegVolume, volume);
    GusWrite16(s, gf1::RegFrequency, frequency);
    WriteAddress(s, gf1::RegPositionHigh, current);
    WriteAddress(s, gf1::RegLoopStartHigh, loopStart);
    WriteAddress(s, gf1::RegEndHigh, end);
    GusWrite8(s, gf1::RegVoiceControl, uint8_t(mode & ~gf1::Stopped));
  });
}

// Called only inside the timer handler, where nothing else touches the card,
// so it leaves the interrupt flag alone.
void GusVolumeRamp(GusAccess s, uint8_t voice, int16_t from, int16_t to, int16_t rate) {
  SelectVoice(s, voice);
  GusWrite8(s, gf1::RegRampControl, gf1::Stop);
  GusWrite16(s, gf1::RegVolume, uint16_t(uint16_t(from) << 8));
  GusWrite8(s, gf1::RegRampRate, uint8_t(rate));
  const bool up = to > from;
  GusWrite8(s, gf1::RegRampEnd, uint8_t(up ? to : from));
  GusWrite8(s, gf1::RegRampStart, uint8_t(up ? from : to));
  GusWrite8(s, gf1::RegRampControl, up ? 0 : gf1::Decreasing);
}

void GusSetPosition(GusAccess s, uint8_t voice, uint32_t position) {
  Atomically(s, [&] {
    SelectVoice(s, voice);
    WriteAddress(s, gf1::RegPositionHigh, position);
  });
}

uint16_t GusPeriodToFrequency(GusAccess s, uint32_t period) {
  const uint32_t product = uint32_t(s.gus.GusRate >> 2) * period;
  // A zero divisor (period 0, or a product wrapping to 0) holds the voice still.
  if (product == 0) return 0;
  return uint16_t(int32_t(FrequencyDividend) / int32_t(product));
}

uint16_t GusVolumeWord(uint16_t level, uint16_t globalVolume) {
  // A level or global volume above MaxLevel still stays in the table.
  const uint32_t index = std::min<uint32_t>(uint32_t(level) * globalVolume / MaxLevel, MaxLevel);
  return uint16_t(GusVolumeScale * GusVolumeTable[index] + LevelZeroWord);
}

}  // namespace dubla

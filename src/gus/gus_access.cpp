// Port access, the register protocol, detection and reset. These routines
// compute their ports from GusBasePort, so a probe reaches its candidate.
#include "gus/gus.h"
#include "gus/gus_ports.h"
#include "system.h"

namespace dubla {
namespace {

constexpr uint16_t MixControl = 0x000;
constexpr uint16_t IrqStatus = 0x006;
constexpr uint16_t IrqDmaControl = 0x00B;
constexpr uint16_t RegisterControl = 0x00F;
constexpr uint16_t MidiControl = 0x100;
constexpr uint16_t VoiceSelect = 0x102;
constexpr uint16_t RegisterSelect = 0x103;
constexpr uint16_t DataLow = 0x104;
constexpr uint16_t DataHigh = 0x105;
constexpr uint16_t Dram = 0x107;

constexpr uint16_t NoCard = 0x200;
constexpr uint16_t FirstCandidate = 0x210;
constexpr uint16_t LastCandidate = 0x270;

uint16_t Port(const System& s, uint16_t offset) { return uint16_t(s.gus.GusBasePort + offset); }

void WriteBase8(System& s, uint8_t reg, uint8_t value) {
  s.platform.Out8(Port(s, RegisterSelect), reg);
  s.platform.Out8(Port(s, DataHigh), value);
}

void WriteBase16(System& s, uint8_t reg, uint16_t value) {
  s.platform.Out8(Port(s, RegisterSelect), reg);
  s.platform.Out16(Port(s, DataLow), value);
}

void LatchDramAddress(System& s, uint32_t address) {
  WriteBase16(s, GusRegDramLow, uint16_t(address));
  WriteBase8(s, GusRegDramHigh, uint8_t(address >> 16));
}

}  // namespace

// Port-word register protocol, shared with the voice routines and the upload.
void GusWrite8(System& s, uint8_t reg, uint8_t value) {
  s.platform.Out8(s.gus.GusRegisterSelectPort, reg);
  s.platform.Out8(s.gus.GusDataHighPort, value);
}

void GusWrite16(System& s, uint8_t reg, uint16_t value) {
  s.platform.Out8(s.gus.GusRegisterSelectPort, reg);
  s.platform.Out16(s.gus.GusDataLowPort, value);
}

uint8_t GusRead8(System& s, uint8_t reg) {
  s.platform.Out8(s.gus.GusRegisterSelectPort, uint8_t(reg + 0x80));
  return s.platform.In8(s.gus.GusDataHighPort);
}

void GusDelay(System& s) {
  for (int i = 0; i < 7; ++i) s.platform.In8(Port(s, MidiControl));
}

uint8_t GusPeek(System& s, uint32_t address) {
  LatchDramAddress(s, address);
  return s.platform.In8(Port(s, Dram));
}

void GusPoke(System& s, uint32_t address, uint8_t value) {
  LatchDramAddress(s, address);
  s.platform.Out8(Port(s, Dram), value);
}

bool GusProbe(System& s, uint16_t port) {
  const uint16_t kept = s.gus.GusBasePort;
  s.gus.GusBasePort = port;
  WriteBase8(s, GusRegReset, 0);
  GusDelay(s);
  GusDelay(s);
  WriteBase8(s, GusRegReset, 1);
  GusPoke(s, 0, 0xAA);
  GusPoke(s, 0x100, 0x55);
  const uint8_t seen = GusPeek(s, 0);
  s.gus.GusBasePort = kept;
  return seen == 0xAA;
}

void GusDetect(System& s) {
  GusState& g = s.gus;
  if (g.GusBasePort == NoCard) {
    for (uint16_t port = FirstCandidate; port <= LastCandidate; port += 0x10) {
      if (GusProbe(s, port)) {
        g.GusBasePort = port;
        break;
      }
    }
  }
  if (g.GusBasePort == NoCard) return;
  g.GusVoiceSelectPort = Port(s, VoiceSelect);
  g.GusRegisterSelectPort = Port(s, RegisterSelect);
  g.GusDataLowPort = Port(s, DataLow);
  g.GusDataHighPort = Port(s, DataHigh);
  g.GusDramPort = Port(s, Dram);
}

void GusSetActiveVoices(System& s, int16_t lastVoice) {
  WriteBase8(s, GusRegActiveVoices, uint8_t(lastVoice | 0xC0));
  for (int v = 0; v <= lastVoice; ++v) {
    s.platform.Out8(Port(s, VoiceSelect), uint8_t(v));
    WriteBase8(s, GusRegVoiceControl, 2);
    WriteBase8(s, GusRegRampControl, 2);
    WriteBase16(s, GusRegCurrentHigh, 0);
    WriteBase16(s, GusRegCurrentLow, 0);
    WriteBase16(s, GusRegVolume, 0);
  }
}

void GusReset(System& s) {
  WriteBase8(s, GusRegReset, 0);
  for (int i = 0; i < 10; ++i) GusDelay(s);
  WriteBase8(s, GusRegReset, 1);
  for (int i = 0; i < 10; ++i) GusDelay(s);
  WriteBase8(s, GusRegDmaControl, 0);
  WriteBase8(s, GusRegTimerControl, 0);
  WriteBase8(s, GusRegSamplingControl, 0);
  WriteBase8(s, GusRegActiveVoices, 0xCD);
  GusSetActiveVoices(s, 13);
  s.platform.In8(Port(s, IrqStatus));
  WriteBase8(s, GusRegReset, 7);
  GusDelay(s);
  s.platform.Out8(Port(s, RegisterControl), 5);
  s.platform.Out8(Port(s, MixControl), 0x0B);
  s.platform.Out8(Port(s, IrqDmaControl), 0);
  s.platform.Out8(Port(s, RegisterControl), 0);
  s.platform.Out8(Port(s, MixControl), 0x09);
}

void GusShutdown(System& s) {
  GusSetActiveVoices(s, 13);
  for (uint8_t v = 0; v <= 13; ++v) GusStopVoice(s, v);
}

}  // namespace dubla

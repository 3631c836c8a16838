// Port access, the register protocol, detection and reset. These routines
// compute their ports from GusBasePort, so a probe reaches its candidate.
#include "gus/gus.h"
#include "gus/gus_ports.h"
#include "platform/platform.h"

namespace dubla {
namespace {

constexpr int DelayReads = 7;
constexpr int ResetDelays = 10;
constexpr int16_t LastOfFewestVoices = gf1::MinActiveVoices - 1;
// The value the reset puts in the register control port around its IRQ/DMA write.
constexpr uint8_t ResetRegisterControl = 5;

// The probe's memory test: a byte at 0, another 256 bytes on, the first read back.
constexpr uint8_t ProbeByte = 0xAA;
constexpr uint32_t ProbeOtherAddress = 0x100;
constexpr uint8_t ProbeOtherByte = 0x55;

constexpr uint16_t FirstCandidate = 0x210;
constexpr uint16_t LastCandidate = 0x270;
constexpr uint16_t CandidateStep = 0x10;

uint16_t Port(GusAccess s, uint16_t offset) { return uint16_t(s.gus.GusBasePort + offset); }

void WriteBase8(GusAccess s, uint8_t reg, uint8_t value) {
  s.platform.Out8(Port(s, gf1::RegisterSelectPort), reg);
  s.platform.Out8(Port(s, gf1::DataHighPort), value);
}

void WriteBase16(GusAccess s, uint8_t reg, uint16_t value) {
  s.platform.Out8(Port(s, gf1::RegisterSelectPort), reg);
  s.platform.Out16(Port(s, gf1::DataLowPort), value);
}

void LatchDramAddress(GusAccess s, uint32_t address) {
  WriteBase16(s, gf1::RegDramLow, uint16_t(address));
  WriteBase8(s, gf1::RegDramHigh, uint8_t(address >> 16));
}

}  // namespace

// Port-word register protocol, shared with the voice routines and the upload.
void GusWrite8(GusAccess s, uint8_t reg, uint8_t value) {
  s.platform.Out8(s.gus.GusRegisterSelectPort, reg);
  s.platform.Out8(s.gus.GusDataHighPort, value);
}

void GusWrite16(GusAccess s, uint8_t reg, uint16_t value) {
  s.platform.Out8(s.gus.GusRegisterSelectPort, reg);
  s.platform.Out16(s.gus.GusDataLowPort, value);
}

uint8_t GusRead8(GusAccess s, uint8_t reg) {
  s.platform.Out8(s.gus.GusRegisterSelectPort, uint8_t(reg + gf1::ReadOffset));
  return s.platform.In8(s.gus.GusDataHighPort);
}

void GusDelay(GusAccess s) {
  for (int i = 0; i < DelayReads; ++i) s.platform.In8(Port(s, gf1::MidiControlPort));
}

uint8_t GusPeek(GusAccess s, uint32_t address) {
  LatchDramAddress(s, address);
  return s.platform.In8(Port(s, gf1::DramPort));
}

void GusPoke(GusAccess s, uint32_t address, uint8_t value) {
  LatchDramAddress(s, address);
  s.platform.Out8(Port(s, gf1::DramPort), value);
}

bool GusProbe(GusAccess s, uint16_t port) {
  const uint16_t kept = s.gus.GusBasePort;
  s.gus.GusBasePort = port;
  WriteBase8(s, gf1::RegReset, gf1::ResetHold);
  GusDelay(s);
  GusDelay(s);
  WriteBase8(s, gf1::RegReset, gf1::ResetRun);
  GusPoke(s, 0, ProbeByte);
  GusPoke(s, ProbeOtherAddress, ProbeOtherByte);
  const uint8_t seen = GusPeek(s, 0);
  s.gus.GusBasePort = kept;
  return seen == ProbeByte;
}

void GusDetect(GusAccess s) {
  GusState& g = s.gus;
  if (g.GusBasePort == GusNoCard) {
    for (uint16_t port = FirstCandidate; port <= LastCandidate; port += CandidateStep) {
      if (GusProbe(s, port)) {
        g.GusBasePort = port;
        break;
      }
    }
  }
  if (g.GusBasePort == GusNoCard) return;
  g.GusVoiceSelectPort = Port(s, gf1::VoiceSelectPort);
  g.GusRegisterSelectPort = Port(s, gf1::RegisterSelectPort);
  g.GusDataLowPort = Port(s, gf1::DataLowPort);
  g.GusDataHighPort = Port(s, gf1::DataHighPort);
  g.GusDramPort = Port(s, gf1::DramPort);
}

void GusSetActiveVoices(GusAccess s, int16_t lastVoice) {
  WriteBase8(s, gf1::RegActiveVoices, uint8_t(lastVoice | gf1::ActiveVoicesFixedBits));
  for (int v = 0; v <= lastVoice; ++v) {
    s.platform.Out8(Port(s, gf1::VoiceSelectPort), uint8_t(v));
    WriteBase8(s, gf1::RegVoiceControl, gf1::Stop);
    WriteBase8(s, gf1::RegRampControl, gf1::Stop);
    WriteBase16(s, gf1::RegPositionHigh, 0);
    WriteBase16(s, gf1::RegPositionLow, 0);
    WriteBase16(s, gf1::RegVolume, 0);
  }
}

void GusReset(GusAccess s) {
  WriteBase8(s, gf1::RegReset, gf1::ResetHold);
  for (int i = 0; i < ResetDelays; ++i) GusDelay(s);
  WriteBase8(s, gf1::RegReset, gf1::ResetRun);
  for (int i = 0; i < ResetDelays; ++i) GusDelay(s);
  WriteBase8(s, gf1::RegDmaControl, 0);
  WriteBase8(s, gf1::RegTimerControl, 0);
  WriteBase8(s, gf1::RegSamplingControl, 0);
  WriteBase8(s, gf1::RegActiveVoices, uint8_t(gf1::ActiveVoicesFixedBits | LastOfFewestVoices));
  GusSetActiveVoices(s, LastOfFewestVoices);
  s.platform.In8(Port(s, gf1::IrqStatusPort));
  WriteBase8(s, gf1::RegReset, gf1::ResetRun | gf1::ResetDacEnable | gf1::ResetIrqEnable);
  GusDelay(s);
  s.platform.Out8(Port(s, gf1::RegisterControlPort), ResetRegisterControl);
  s.platform.Out8(Port(s, gf1::MixControlPort), gf1::LineInOff | gf1::LineOutOff | gf1::LatchesEnable);
  s.platform.Out8(Port(s, gf1::IrqDmaControlPort), 0);
  s.platform.Out8(Port(s, gf1::RegisterControlPort), 0);
  s.platform.Out8(Port(s, gf1::MixControlPort), gf1::LineInOff | gf1::LatchesEnable);
}

void GusShutdown(GusAccess s) {
  GusSetActiveVoices(s, LastOfFewestVoices);
  for (uint8_t v = 0; v <= LastOfFewestVoices; ++v) GusStopVoice(s, v);
}

}  // namespace dubla

// A recording double of the card's side of the bus, for the driver's and the
// player's tests. It claims the ports of every base the driver may probe (and
// the bare port words of a driver that found no card), decodes what is sent
// into register-level events and, at its own base port, answers like a card
// with a small memory (optionally one that repeats every `repeat` bytes) and
// the voice and ramp control values a test sets. Other ports (timer,
// interrupt controller) go on to the machine; their writes are logged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "hardware/gf1_registers.h"
#include "machine/pc.h"

namespace support {

enum class Ev : uint8_t { Voice, W8, W16, R8, DramW, DramR, Out, In };

struct Event {
  Ev kind;
  uint16_t base;  // base port the access went to (0x2X0, or 0 for the unset port words)
  uint8_t reg;    // GF1 register, or the port offset for Out/In
  uint16_t value;
  bool irqEnabled;
  uint8_t voice;  // the voice selected at the time
  bool operator==(const Event& o) const { return kind == o.kind && base == o.base && reg == o.reg && value == o.value; }
};

inline Event V(uint16_t voice, uint16_t base = 0x240) { return {Ev::Voice, base, 0, voice, false, 0}; }
inline Event W8(uint8_t reg, uint16_t v, uint16_t base = 0x240) { return {Ev::W8, base, reg, v, false, 0}; }
inline Event W16(uint8_t reg, uint16_t v, uint16_t base = 0x240) { return {Ev::W16, base, reg, v, false, 0}; }
inline Event R8(uint8_t reg, uint16_t v, uint16_t base = 0x240) { return {Ev::R8, base, reg, v, false, 0}; }
inline Event DramW(uint16_t v, uint16_t base = 0x240) { return {Ev::DramW, base, 0, v, false, 0}; }
inline Event DramR(uint16_t v, uint16_t base = 0x240) { return {Ev::DramR, base, 0, v, false, 0}; }
inline Event Out(uint8_t offset, uint16_t v, uint16_t base = 0x240) { return {Ev::Out, base, offset, v, false, 0}; }
inline Event In(uint16_t offset, uint16_t base = 0x240) { return {Ev::In, base, uint8_t(offset), 0, false, 0}; }

// One register write as the card sees it.
struct RegWrite {
  uint8_t voice;
  uint8_t reg;
  uint16_t value;
};

// A volume ramp as programmed: start level and the level it runs to.
struct Ramp {
  int from;
  int to;
  bool operator==(const Ramp&) const = default;
};

class CardDouble : public machine::BusHook {
 public:
  explicit CardDouble(machine::Pc& pc, uint16_t base = 0x240, uint32_t repeat = 1u << 20)
      : pc_(pc), base_(base), repeat_(repeat) {}

  std::vector<Event> events;
  std::vector<std::pair<uint16_t, uint8_t>> ports;  // writes to ports not the card's
  uint8_t voiceControl = 0;                         // what a voice control read returns
  std::array<uint8_t, 32> rampControl{};            // what each voice's ramp control read returns

  bool In8(uint16_t port, uint8_t& value) override {
    if (!CardPort(port)) return false;
    const uint16_t base = port & 0x2F0, offset = uint16_t(port - base);
    const bool mine = base == base_;
    if (offset == gf1::DataHighPort) {
      value = mine ? ReadRegister() : 0xFF;
      Push(Ev::R8, base, select_, value);
    } else if (offset == gf1::DramPort) {
      value = mine ? memory_[Address()] : 0xFF;
      Push(Ev::DramR, base, 0, value);
    } else {
      value = 0xFF;
      Push(Ev::In, base, uint8_t(offset), 0);
    }
    return true;
  }

  bool Out8(uint16_t port, uint8_t value) override {
    if (!CardPort(port)) {
      ports.push_back({port, value});
      return false;
    }
    const uint16_t base = port & 0x2F0, offset = uint16_t(port - base);
    switch (offset) {
      case gf1::VoiceSelectPort:
        voice_ = value & 31;
        Push(Ev::Voice, base, 0, value);
        break;
      case gf1::RegisterSelectPort:
        select_ = value;
        break;
      case gf1::DataHighPort:
        if (select_ == gf1::RegDramHigh) high_ = value;
        Push(Ev::W8, base, select_, value);
        break;
      case gf1::DramPort:
        if (base == base_) memory_[Address()] = value;
        Push(Ev::DramW, base, 0, value);
        break;
      default:
        Push(Ev::Out, base, uint8_t(offset), value);
        break;
    }
    return true;
  }

  bool Out16(uint16_t port, uint16_t value) override {
    if (!CardPort(port)) return false;
    const uint16_t base = port & 0x2F0;
    if (select_ == gf1::RegDramLow) low_ = value;
    Push(Ev::W16, base, select_, value);
    return true;
  }

  void Clear() {
    events.clear();
    ports.clear();
  }

  // Events of one kind, in order.
  std::vector<Event> Only(Ev kind) const {
    std::vector<Event> r;
    for (const Event& e : events)
      if (e.kind == kind) r.push_back(e);
    return r;
  }
  // Register writes, 8- and 16-bit, with the voice each went to.
  std::vector<RegWrite> Writes() const {
    std::vector<RegWrite> out;
    for (const Event& e : events)
      if (e.kind == Ev::W8 || e.kind == Ev::W16) out.push_back({e.voice, e.reg, e.value});
    return out;
  }
  // Writes to one voice, in order.
  std::vector<RegWrite> Of(int voice) const {
    std::vector<RegWrite> out;
    for (const RegWrite& w : Writes())
      if (w.voice == voice) out.push_back(w);
    return out;
  }
  int Count(int voice, uint8_t reg) const {
    int n = 0;
    for (const RegWrite& w : Of(voice)) n += w.reg == reg;
    return n;
  }
  // Last value written to a register of a voice, -1 when none.
  int Last(int voice, uint8_t reg) const {
    int last = -1;
    for (const RegWrite& w : Of(voice))
      if (w.reg == reg) last = w.value;
    return last;
  }
  // Card address last written through a high/low register pair (high register given).
  int64_t Address(int voice, uint8_t highReg) const {
    const int hi = Last(voice, highReg), lo = Last(voice, uint8_t(highReg + 1));
    if (hi < 0 || lo < 0) return -1;
    return (int64_t(hi) << 7) | (lo >> 9);
  }
  // Voice-control writes that leave the voice running: starts and mode changes.
  int Runs(int voice) const { return ControlWrites(voice, 0); }
  // Voice-control writes that stop it.
  int Stops(int voice) const { return ControlWrites(voice, gf1::Halted); }
  std::vector<Ramp> Ramps(int voice) const {
    std::vector<Ramp> out;
    int volume = 0, low = 0, high = 0;
    for (const RegWrite& w : Of(voice)) {
      if (w.reg == gf1::RegVolume) volume = w.value;
      if (w.reg == gf1::RegRampStart) low = w.value;
      if (w.reg == gf1::RegRampEnd) high = w.value;
      if (w.reg == gf1::RegRampControl && (w.value == 0 || w.value == gf1::Decreasing))
        out.push_back({volume >> 8, w.value == 0 ? high : low});
    }
    return out;
  }

 private:
  // Ports of a card at 0x200..0x270, and the driver's unset port words.
  static bool CardPort(uint16_t port) {
    return (port >= 0x102 && port <= 0x107) || (port >= 0x200 && port <= 0x27F) || (port >= 0x300 && port <= 0x37F);
  }
  uint8_t ReadRegister() const {
    if (select_ == gf1::RegVoiceControl + gf1::ReadOffset) return voiceControl;
    if (select_ == gf1::RegRampControl + gf1::ReadOffset) return rampControl[voice_];
    return 0xFF;
  }
  int ControlWrites(int voice, uint8_t halted) const {
    int n = 0;
    for (const RegWrite& w : Of(voice)) n += w.reg == gf1::RegVoiceControl && (w.value & gf1::Halted) == halted;
    return n;
  }
  uint32_t Address() const { return ((uint32_t(high_) << 16 | low_) & 0xFFFFF) % repeat_; }
  void Push(Ev kind, uint16_t base, uint8_t reg, uint16_t value) {
    events.push_back({kind, base, reg, value, pc_.InterruptsEnabled(), voice_});
  }

  machine::Pc& pc_;
  uint16_t base_;
  uint32_t repeat_;
  uint8_t voice_ = 0;
  uint8_t select_ = 0;
  uint16_t low_ = 0;
  uint8_t high_ = 0;
  std::map<uint32_t, uint8_t> memory_;
};

}  // namespace support

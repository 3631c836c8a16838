// A recording double of the card's side of the bus: it decodes what the
// driver sends into register-level events and, at its own base port, answers
// like a card with a small memory (optionally one that repeats every
// `repeat` bytes). Ports of other bases are recorded and left unanswered.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "machine/pc.h"

namespace gustest {

enum class Ev : uint8_t { Voice, W8, W16, R8, DramW, DramR, Out, In };

struct Event {
  Ev kind;
  uint16_t base;   // base port the access went to (0x2X0, or 0 for the unset port words)
  uint8_t reg;     // GF1 register, or the port offset for Out/In
  uint16_t value;
  bool irqEnabled;
  bool operator==(const Event& o) const {
    return kind == o.kind && base == o.base && reg == o.reg && value == o.value;
  }
};

inline Event V(uint16_t voice, uint16_t base = 0x240) { return {Ev::Voice, base, 0, voice, false}; }
inline Event W8(uint8_t reg, uint16_t v, uint16_t base = 0x240) { return {Ev::W8, base, reg, v, false}; }
inline Event W16(uint8_t reg, uint16_t v, uint16_t base = 0x240) { return {Ev::W16, base, reg, v, false}; }
inline Event R8(uint8_t reg, uint16_t v, uint16_t base = 0x240) { return {Ev::R8, base, reg, v, false}; }
inline Event DramW(uint16_t v, uint16_t base = 0x240) { return {Ev::DramW, base, 0, v, false}; }
inline Event DramR(uint16_t v, uint16_t base = 0x240) { return {Ev::DramR, base, 0, v, false}; }
inline Event Out(uint8_t offset, uint16_t v, uint16_t base = 0x240) { return {Ev::Out, base, offset, v, false}; }
inline Event In(uint16_t offset, uint16_t base = 0x240) { return {Ev::In, base, uint8_t(offset), 0, false}; }

class CardDouble : public machine::BusHook {
 public:
  CardDouble(machine::Pc& pc, uint16_t base, uint32_t repeat = 1u << 20) : pc_(pc), base_(base), repeat_(repeat) {}

  std::vector<Event> events;
  uint8_t voiceControl = 0;  // what a read of register 0x80 returns

  bool In8(uint16_t port, uint8_t& value) override {
    if (!CardPort(port)) return false;
    const uint16_t base = port & 0x2F0, offset = uint16_t(port - base);
    const bool mine = base == base_;
    if (offset == 0x105) {
      value = mine && select_ == 0x80 ? voiceControl : 0xFF;
      Push(Ev::R8, base, select_, value);
    } else if (offset == 0x107) {
      value = mine ? memory_[Address()] : 0xFF;
      Push(Ev::DramR, base, 0, value);
    } else {
      value = 0xFF;
      Push(Ev::In, base, uint8_t(offset), 0);
    }
    return true;
  }

  bool Out8(uint16_t port, uint8_t value) override {
    if (!CardPort(port)) return false;
    const uint16_t base = port & 0x2F0, offset = uint16_t(port - base);
    switch (offset) {
      case 0x102: Push(Ev::Voice, base, 0, value); break;
      case 0x103: select_ = value; break;
      case 0x105:
        if (select_ == 0x44) high_ = value;
        Push(Ev::W8, base, select_, value);
        break;
      case 0x107:
        if (base == base_) memory_[Address()] = value;
        Push(Ev::DramW, base, 0, value);
        break;
      default: Push(Ev::Out, base, uint8_t(offset), value); break;
    }
    return true;
  }

  bool Out16(uint16_t port, uint16_t value) override {
    if (!CardPort(port)) return false;
    const uint16_t base = port & 0x2F0;
    if (select_ == 0x43) low_ = value;
    Push(Ev::W16, base, select_, value);
    return true;
  }

  // Events of one kind, in order.
  std::vector<Event> Only(Ev kind) const {
    std::vector<Event> r;
    for (const Event& e : events)
      if (e.kind == kind) r.push_back(e);
    return r;
  }

 private:
  // Ports of a card at 0x200..0x270, and the driver's unset port words.
  static bool CardPort(uint16_t port) {
    return (port >= 0x102 && port <= 0x107) || (port >= 0x200 && port <= 0x27F) || (port >= 0x300 && port <= 0x37F);
  }
  uint32_t Address() const { return ((uint32_t(high_) << 16 | low_) & 0xFFFFF) % repeat_; }
  void Push(Ev kind, uint16_t base, uint8_t reg, uint16_t value) {
    events.push_back({kind, base, reg, value, pc_.InterruptsEnabled()});
  }

  machine::Pc& pc_;
  uint16_t base_;
  uint32_t repeat_;
  uint8_t select_ = 0;
  uint16_t low_ = 0;
  uint8_t high_ = 0;
  std::map<uint32_t, uint8_t> memory_;
};

}  // namespace gustest

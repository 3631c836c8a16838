#include "machine/pc.h"

#include <algorithm>

namespace machine {

namespace {
constexpr uint16_t PicCommandPort = 0x20;
constexpr uint8_t NonSpecificEoi = 0x20;
constexpr uint16_t PitChannel0Port = 0x40;
constexpr uint16_t PitControlPort = 0x43;
constexpr uint8_t TimerVector = 0x08;
}  // namespace

Pc::Pc(const PcConfig& config) {
  if (config.gf1.present) gf1_ = std::make_unique<Gf1>(config.gf1);
  vectors_[TimerVector] = Vector{&Pc::BiosTimerHandler, this};
  pit_.nextExpiry = pit_.divisor;
  vga_.SetMode(0x03);
}

// The BIOS's own interrupt 08h: counts the tick counter at 0040:006Ch and
// acknowledges the interrupt.
void Pc::BiosTimerHandler(void* ctx) {
  auto* pc = static_cast<Pc*>(ctx);
  ++pc->biosTicks_;
  pc->Out8(PicCommandPort, NonSpecificEoi);
}

void Pc::AdvanceTo(uint64_t target) {
  for (;;) {
    const uint64_t event = std::min(pit_.nextExpiry, vga_.NextScanOut());
    if (event > target) break;
    // A handler run below may itself have spent time past this event.
    now_ = std::max(now_, event);
    if (event == pit_.nextExpiry) {
      pit_.nextExpiry += pit_.divisor;
      RaiseIrq0();
    }
    if (event == vga_.NextScanOut()) vga_.ScanOut(text_, event);
    TryDispatch();
  }
  now_ = std::max(now_, target);
}

void Pc::WaitForEvent() { AdvanceTo(std::min(pit_.nextExpiry, vga_.NextScanOut())); }

void Pc::Sti() {
  interruptsEnabled_ = true;
  TryDispatch();
}

void Pc::CallInterruptHandler(Vector v) {
  const bool saved = interruptsEnabled_;
  interruptsEnabled_ = false;
  if (v.fn) v.fn(v.ctx);
  interruptsEnabled_ = saved;
}

void Pc::RaiseIrq0() {
  if (pic_.pending) {
    ++pic_.lost;
    return;
  }
  pic_.pending = true;
}

// Delivers a pending timer interrupt when the processor and the controller
// allow it. A handler that acknowledges early may be interrupted again once
// it enables interrupts, as on the real controller.
void Pc::TryDispatch() {
  while (pic_.pending && !pic_.inService && interruptsEnabled_) {
    pic_.pending = false;
    pic_.inService = true;
    CallInterruptHandler(vectors_[TimerVector]);
  }
}

// The devices other than the card.
void Pc::OtherOut8(uint16_t port, uint8_t value) {
  DeviceOut8(port, value);
  if (port == PicCommandPort) TryDispatch();
}

void Pc::OtherOut16(uint16_t port, uint16_t value) {
  DeviceOut8(port, uint8_t(value & 0xFF));
  DeviceOut8(uint16_t(port + 1), uint8_t(value >> 8));
}

uint8_t Pc::OtherIn8(uint16_t port) {
  if ((port >= 0x3C0 && port <= 0x3CF) || port == 0x3D4 || port == 0x3D5 || port == 0x3DA)
    return vga_.In8(port);
  return 0xFF;  // nothing decodes the port
}

void Pc::DeviceOut8(uint16_t port, uint8_t value) {
  if (gf1_ && gf1_->Claims(port)) {
    gf1_->Out8(port, value, now_);
    return;
  }
  switch (port) {
    case PicCommandPort:
      if (value == NonSpecificEoi) pic_.inService = false;
      return;
    case PitChannel0Port:
    case PitControlPort:
      OnPitWrite(port, value);
      return;
    default:
      break;
  }
  if ((port >= 0x3C0 && port <= 0x3CF) || port == 0x3D4 || port == 0x3D5) vga_.Out8(port, value);
}

// Channel 0 only, access mode "low byte then high byte". A new count starts
// counting as soon as its high byte arrives.
void Pc::OnPitWrite(uint16_t port, uint8_t value) {
  if (port == PitControlPort) {
    if ((value >> 6) == 0) {  // channel 0
      pit_.control = value;
      pit_.lowWritten = false;
    }
    return;
  }
  if (!pit_.lowWritten) {
    pit_.low = value;
    pit_.lowWritten = true;
    return;
  }
  pit_.lowWritten = false;
  const uint32_t divisor = uint32_t(pit_.low) | (uint32_t(value) << 8);
  ProgramPit(divisor == 0 ? 65536 : divisor);
}

void Pc::ProgramPit(uint32_t divisor) {
  pit_.divisor = divisor;
  pit_.nextExpiry = now_ + divisor;
}

void Pc::BiosSetVideoMode(uint8_t mode) {
  vga_.SetMode(mode);
  if (mode == 0x03) text_.Clear();
}

void Pc::BiosTeletype(uint8_t ch) { text_.Teletype(ch); }

}  // namespace machine

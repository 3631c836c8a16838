#include "machine/pc.h"

#include <algorithm>
#include <cstring>

#include "hardware/pc_ports.h"
#include "hardware/vga.h"

namespace machine {

Pc::Pc(const PcConfig& config) {
  if (config.gf1.present) gf1_ = std::make_unique<Gf1>(config.gf1);
  vectors_[pic::TimerVector] = Vector{&Pc::BiosTimerHandler, this};
  pit_.nextExpiry = pit_.divisor;
  vga_.SetMode(vga::TextMode, now_);
  card_ = gf1_.get();
  bare_ = !gf1_;
  UpdateNextEvent();
}

// The BIOS's own interrupt 08h: counts the tick counter at 0040:006Ch and
// acknowledges the interrupt.
void Pc::BiosTimerHandler(void* ctx) {
  auto* pc = static_cast<Pc*>(ctx);
  ++pc->biosTicks_;
  pc->Out8(pic::CommandPort, pic::EndOfInterrupt);
}

void Pc::AdvanceTo(uint64_t target) {
  for (;;) {
    const uint64_t event = nextEvent_;
    if (event > target) break;
    // A handler run below may itself have spent time past this event.
    now_ = std::max(now_, event);
    if (event == pit_.nextExpiry) {
      pit_.nextExpiry += pit_.divisor;
      RaiseIrq0();
    }
    if (event == vga_.NextScanOut()) vga_.ScanOut(text_, event);
    UpdateNextEvent();
    TryDispatch();
  }
  now_ = std::max(now_, target);
}

void Pc::WaitForEvent() { AdvanceTo(nextEvent_); }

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
    CallInterruptHandler(vectors_[pic::TimerVector]);
  }
}

void Pc::SpendNs(uint64_t ns) {
  constexpr uint64_t NsPerSecond = 1'000'000'000;
  const uint64_t scaled = ns * PitHz + nsRemainder_;
  nsRemainder_ = scaled % NsPerSecond;
  Spend(scaled / NsPerSecond);
}

void Pc::VideoBlock(uint16_t offset, const uint8_t* bytes, uint8_t fill, uint32_t count) {
  uint8_t* vram = vga_.VideoMemory();
  while (count > 0) {
    const uint32_t n = std::min(count, VideoChunkBytes);
    vga_.CatchUp(text_, now_);
    for (uint32_t done = 0; done < n;) {
      const uint32_t at = uint16_t(offset + done);
      const uint32_t run = std::min(n - done, Vga::VideoMemorySize - at);
      if (bytes)
        std::memcpy(vram + at, bytes + done, run);
      else
        std::memset(vram + at, fill, run);
      done += run;
    }
    SpendNs(n / 2 * VideoWordWriteNs + n % 2 * VideoByteWriteNs);
    offset = uint16_t(offset + n);
    if (bytes) bytes += n;
    count -= n;
  }
}

void Pc::VideoWrite(uint16_t offset, const uint8_t* bytes, uint32_t count) { VideoBlock(offset, bytes, 0, count); }

void Pc::VideoFill(uint16_t offset, uint8_t value, uint32_t count) { VideoBlock(offset, nullptr, value, count); }

void Pc::VideoWriteByte(uint16_t offset, uint8_t value) {
  vga_.CatchUp(text_, now_);
  vga_.VideoMemory()[offset] = value;
  SpendNs(VideoByteWriteNs);
}

// Accesses while a hook watches the bus, and those of the other devices
// (without a hook, the card's ports never come here).
uint8_t Pc::BusIn8(uint16_t port) {
  uint8_t value = 0xFF;
  if (hook_) {
    if (hook_->In8(port, value)) return value;
    if (gf1_ && gf1_->Claims(port)) return gf1_->In8(port, now_);
  }
  return OtherIn8(port);
}

void Pc::BusOut8(uint16_t port, uint8_t value) {
  if (hook_) {
    if (hook_->Out8(port, value)) return;
    if (gf1_ && gf1_->Claims(port)) return gf1_->Out8(port, value, now_);
  }
  OtherOut8(port, value);
}

void Pc::BusOut16(uint16_t port, uint16_t value) {
  if (hook_) {
    if (hook_->Out16(port, value)) return;
    if (gf1_ && gf1_->Claims(port)) return gf1_->Out16(port, value, now_);
  }
  OtherOut16(port, value);
}

// The devices other than the card.
void Pc::OtherOut8(uint16_t port, uint8_t value) {
  DeviceOut8(port, value);
  if (port == pic::CommandPort) TryDispatch();
}

size_t Pc::UploadRun(uint16_t dataLowPort, uint16_t dramPort, uint32_t address, const uint8_t* bytes, size_t count,
                     uint8_t bias) {
  constexpr uint64_t AccessesPerByte = 2;
  if (hook_) return 0;
  // Without a card the accesses go nowhere, as long as no other device
  // decodes those ports: only their time is left to spend.
  if (!gf1_ && (Decodes(dataLowPort) || Decodes(uint16_t(dataLowPort + 1)) || Decodes(dramPort))) return 0;
  // Byte k's accesses end at now_ + 2k + 2, which Spend takes inline while it
  // stays below the next event.
  const uint64_t next = nextEvent_;
  if (next <= now_ + AccessesPerByte * PortAccessClocks) return 0;
  const size_t n = size_t(std::min<uint64_t>(count, (next - now_ - 1) / (AccessesPerByte * PortAccessClocks)));
  if (gf1_ && !gf1_->WriteDramRun(dataLowPort, dramPort, address, bytes, n, bias)) return 0;
  now_ += n * AccessesPerByte * PortAccessClocks;
  return n;
}

size_t Pc::RampPollRun(uint16_t voicePort, uint16_t selectPort, uint16_t dataPort, uint8_t readRegister, uint8_t first,
                       uint8_t end) {
  constexpr uint64_t AccessesPerVoice = 3;
  if (hook_ || first >= end) return 0;
  // Without a card the accesses go where nothing decodes them, or not at all.
  if (!gf1_ && !(Nowhere(voicePort) && Nowhere(selectPort) && Nowhere(dataPort))) return 0;
  const uint64_t next = nextEvent_;
  if (next <= now_ + AccessesPerVoice * PortAccessClocks) return 0;
  const size_t n = size_t(std::min<uint64_t>(end - first, (next - now_ - 1) / (AccessesPerVoice * PortAccessClocks)));
  // Nothing answers 0xFF, which reads as stopped by a write.
  const size_t taken = gf1_ ? gf1_->RampPollRun(voicePort, selectPort, dataPort, readRegister, first, n) : n;
  now_ += taken * AccessesPerVoice * PortAccessClocks;
  return taken;
}

void Pc::OtherOut16(uint16_t port, uint16_t value) {
  DeviceOut8(port, uint8_t(value & 0xFF));
  DeviceOut8(uint16_t(port + 1), uint8_t(value >> 8));
}

namespace {

bool VgaDecodes(uint16_t port) {
  return (port >= vga::FirstPort && port <= vga::LastPort) || port == vga::CrtcIndexPort || port == vga::CrtcDataPort;
}

}  // namespace

bool Pc::Decodes(uint16_t port) {
  return port == pic::CommandPort || port == pit::Channel0Port || port == pit::ControlPort || VgaDecodes(port);
}

uint8_t Pc::OtherIn8(uint16_t port) {
  if (VgaDecodes(port) || port == vga::InputStatusPort) return vga_.In8(port);
  return 0xFF;  // nothing decodes the port
}

void Pc::DeviceOut8(uint16_t port, uint8_t value) {
  if (gf1_ && gf1_->Claims(port)) {
    gf1_->Out8(port, value, now_);
    return;
  }
  switch (port) {
    case pic::CommandPort:
      PicCommand(value);
      return;
    case pit::Channel0Port:
    case pit::ControlPort:
      OnPitWrite(port, value);
      return;
    default:
      break;
  }
  if (port == vga::CrtcDataPort) vga_.CatchUp(text_, now_);  // a CRTC register may change the picture's shape
  if (VgaDecodes(port)) vga_.Out8(port, value, now_);
}

// Channel 0 only, access mode "low byte then high byte". A new count starts
// counting as soon as its high byte arrives.
void Pc::OnPitWrite(uint16_t port, uint8_t value) {
  if (port == pit::ControlPort) {
    if ((value >> 6) == 0) {  // channel 0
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
  UpdateNextEvent();
}

void Pc::UpdateNextEvent() { nextEvent_ = std::min(pit_.nextExpiry, vga_.NextScanOut()); }

void Pc::BiosSetVideoMode(uint8_t mode) {
  vga_.CatchUp(text_, now_);
  vga_.SetMode(mode, now_);
  if (mode == vga::TextMode) text_.Clear();
}

// The text cells are on the card as video memory is: the beam takes the
// lines it has reached before they change.
void Pc::BiosTeletype(uint8_t ch) {
  vga_.CatchUp(text_, now_);
  text_.Teletype(ch);
}

void Pc::BiosClearScreen() {
  vga_.CatchUp(text_, now_);
  text_.Clear();
}

}  // namespace machine

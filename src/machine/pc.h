// The emulated PC: a virtual clock counted in interval-timer input clocks,
// the port bus, the 8253/8254 channel 0, the 8259 (IRQ 0 only), the interrupt
// flag and vector table, the VGA, the text screen and, optionally, the GF1.
//
// Everything runs on the caller's thread. Time passes only when the system's
// code spends it: a port access, a write into video memory, a delay, or a
// wait for the next event.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "hardware/pc_ports.h"
#include "hardware/vga.h"
#include "machine/gf1.h"
#include "machine/text_screen.h"
#include "machine/vga.h"

namespace machine {

inline constexpr uint64_t PitHz = 1193182;
// An ISA bus cycle: every port access costs this much virtual time.
inline constexpr uint64_t PortAccessClocks = 1;
// Video memory sits on the VGA card behind the 16-bit ISA bus, and the
// card's wait states make a write slow: about 1 us for a 16-bit write and
// 0.6 us for a byte (an 8 MHz bus and the VGA cards of the early nineties).
inline constexpr uint64_t VideoWordWriteNs = 1000;
inline constexpr uint64_t VideoByteWriteNs = 600;
// Long writes land and are paid for a screen row at a time: few steps for the
// emulation, and interrupts and the beam still fall between the rows.
inline constexpr uint32_t VideoChunkBytes = 320;

inline constexpr uint64_t MsToClocks(uint64_t ms) { return ms * PitHz / 1000; }
inline constexpr double ClocksToSeconds(uint64_t c) { return double(c) / double(PitHz); }

// An interrupt vector: a host callable with its context. Comparable, so a
// saved vector can be told apart from an installed one.
struct Vector {
  void (*fn)(void* ctx) = nullptr;
  void* ctx = nullptr;
  bool operator==(const Vector&) const = default;
};

// Lets a unit test see and answer port accesses before the devices do.
// Return true from In8/Out8 to claim the access (the device never sees it).
class BusHook {
 public:
  virtual ~BusHook() = default;
  virtual bool In8(uint16_t port, uint8_t& value) = 0;
  virtual bool Out8(uint16_t port, uint8_t value) = 0;
  // A 16-bit output is one bus operation; by default it is reported as such.
  virtual bool Out16(uint16_t port, uint16_t value) = 0;
};

struct Pit {
  uint32_t divisor = 65536;  // BIOS default: about 18.2 interrupts a second
  uint64_t nextExpiry = 65536;
  bool lowWritten = false;
  uint8_t low = 0;
};

struct Pic {
  bool pending = false;    // IRR bit 0
  bool inService = false;  // ISR bit 0
  uint64_t lost = 0;       // expiries that found one already pending
};

struct PcConfig {
  Gf1Config gf1;  // card model; gf1.present = false for "no card"
};

class Pc {
 public:
  explicit Pc(const PcConfig& config = {});
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // --- Time ---
  uint64_t Now() const { return now_; }
  // A port access's clock seldom reaches an event: that case stays inline.
  void Spend(uint64_t clocks) {
    const uint64_t target = now_ + clocks;
    if (target < nextEvent_)
      now_ = target;
    else
      AdvanceTo(target);
  }
  void AdvanceTo(uint64_t target);
  // Moves on to the next timer expiry or scan-out, whichever comes first.
  void WaitForEvent();

  // --- CPU ---
  void Cli() { interruptsEnabled_ = false; }
  void Sti() {
    interruptsEnabled_ = true;
    if (pic_.pending) TryDispatch();
  }
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  Vector GetVector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, Vector v) { vectors_[n] = v; }
  // Calls a handler the way the processor calls an interrupt handler:
  // flags pushed, interrupts disabled, and the flags restored by its return.
  void CallInterruptHandler(Vector v);

  // --- Video memory on the bus (the A000h segment; offsets wrap inside it) ---
  // A block move: 16-bit writes, an odd last byte on its own. Each chunk
  // lets the beam take the lines it has reached, lands, then costs its time.
  void VideoWrite(uint16_t offset, const uint8_t* bytes, uint32_t count);
  void VideoFill(uint16_t offset, uint8_t value, uint32_t count);
  void VideoWriteByte(uint16_t offset, uint8_t value);

  // --- Port bus ---
  // The card's ports, most of all accesses, take the shortest way: one test
  // for "a card and no hook" and one for the card's ports.
  // Without a card its ports go nowhere, and the driver's polls of them
  // take one test too (the song analysis runs without a card). The compiler
  // would call the output out of line from the driver's voice routines: it
  // is the most frequent access, so it is inlined everywhere.
  uint8_t In8(uint16_t port) {
    Spend(PortAccessClocks);
    if (card_ && card_->Claims(port)) return card_->In8(port, now_);
    if (Nowhere(port)) return 0xFF;
    return BusIn8(port);
  }
  [[gnu::always_inline]] void Out8(uint16_t port, uint8_t value) {
    Spend(PortAccessClocks);
    if (card_ && card_->Claims(port)) return card_->Out8(port, value, now_);
    if (Nowhere(port)) return;
    // The timer handler's end of interrupt, once a millisecond, stays inline too.
    if (port == pic::CommandPort && !hook_) {
      PicCommand(value);
      if (pic_.pending) TryDispatch();
      return;
    }
    BusOut8(port, value);
  }
  void Out16(uint16_t port, uint16_t value) {
    Spend(PortAccessClocks);
    if (card_ && card_->Claims(port)) return card_->Out16(port, value, now_);
    if (Nowhere(port)) return;
    BusOut16(port, value);
  }
  void SetBusHook(BusHook* hook) {
    hook_ = hook;
    card_ = hook ? nullptr : gf1_.get();
    bare_ = !hook && !gf1_;
  }
  // A run of the card's memory upload loop: for each byte an Out16 of its
  // address's low word to dataLowPort and an Out8 of the byte less `bias` to
  // dramPort, with the time the accesses take, but without decoding each
  // access, as far as no event falls due and no hook watches; without a
  // card, the same time with nothing written. Returns how
  // many bytes it took; 0: the next one goes through the ports. The caller
  // keeps the run within one 64 KiB page of card memory.
  size_t UploadRun(uint16_t dataLowPort, uint16_t dramPort, uint32_t address, const uint8_t* bytes, size_t count,
                   uint8_t bias);
  // A run of the driver's ramp poll: for each voice from `first` below
  // `end`, an Out8 of its number to voicePort, one of `readRegister` to
  // selectPort and an In8 of dataPort, with the time they take, without
  // decoding each access, as far as no event falls due, no hook watches and
  // the read would show the voice's ramp stopped by a write (the driver goes
  // on to the next voice then). Returns how many voices it took; 0: the next
  // one goes through the ports.
  size_t RampPollRun(uint16_t voicePort, uint16_t selectPort, uint16_t dataPort, uint8_t readRegister, uint8_t first,
                     uint8_t end);

  // --- BIOS ---
  void BiosSetVideoMode(uint8_t mode);  // interrupt 10h, AH = 0
  void BiosTeletype(uint8_t ch);        // interrupt 10h, AH = 0Eh
  void BiosClearScreen();               // interrupt 10h, AH = 06h and 02h: blank, cursor home
  uint32_t BiosTickCount() const { return biosTicks_; }

  // --- Devices ---
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  TextScreen& text() { return text_; }
  const TextScreen& text() const { return text_; }
  Gf1* gf1() { return gf1_.get(); }  // null without a card
  const Pit& pit() const { return pit_; }
  const Pic& pic() const { return pic_; }

 private:
  // bytes == nullptr: fill with `fill`.
  void VideoBlock(uint16_t offset, const uint8_t* bytes, uint8_t fill, uint32_t count);
  void SpendNs(uint64_t ns);
  void OnPitWrite(uint16_t port, uint8_t value);
  void ProgramPit(uint32_t divisor);
  void RaiseIrq0();
  void TryDispatch();
  void UpdateNextEvent();
  uint8_t BusIn8(uint16_t port);
  void BusOut8(uint16_t port, uint8_t value);
  void BusOut16(uint16_t port, uint16_t value);
  uint8_t OtherIn8(uint16_t port);
  void OtherOut8(uint16_t port, uint8_t value);
  void OtherOut16(uint16_t port, uint16_t value);
  void DeviceOut8(uint16_t port, uint8_t value);
  void PicCommand(uint8_t value) {
    if (value == pic::EndOfInterrupt) pic_.inService = false;
  }
  // A device other than the card takes writes to the port.
  static bool Decodes(uint16_t port);
  // No card, no hook, and a port (and the one after it) between the timer's
  // and the VGA's, where no other device of this PC decodes.
  bool Nowhere(uint16_t port) const { return bare_ && port > pit::ControlPort && port < vga::FirstPort - 1; }
  static void BiosTimerHandler(void* ctx);

  uint64_t now_ = 0;
  uint64_t nextEvent_ = 0;    // the earlier of the next timer expiry and scan-out
  uint64_t nsRemainder_ = 0;  // of SpendNs, in units of 1e-9 clock
  bool interruptsEnabled_ = true;
  std::array<Vector, 256> vectors_{};
  BusHook* hook_ = nullptr;
  Gf1* card_ = nullptr;  // the card while no hook watches the bus
  bool bare_ = false;    // neither a card nor a hook
  Pit pit_;
  Pic pic_;
  uint32_t biosTicks_ = 0;
  Vga vga_;
  TextScreen text_;
  std::unique_ptr<Gf1> gf1_;
};

}  // namespace machine

// The DOS and run-time services the system calls, and the hardware
// operations it makes (ports, interrupt flag, vectors, BIOS video, video
// memory), all carried out on the emulated PC.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/pc.h"
#include "platform/exit_codes.h"

namespace dubla {

// How the run-time ends the program: ExitProgram and the fatal reports throw
// it; a program's main returns its code, a test can catch it.
struct ProgramExit {
  int code;
};

// Run-time error codes.
inline constexpr uint16_t IoFileNotFound = 2;
inline constexpr uint16_t IoReadError = 100;
inline constexpr uint16_t IoFileNotOpen = 103;

// Checking mode of a file operation, fixed per call site.
enum class IoCheck : uint8_t {
  Unchecked,  // failure leaves a pending code for IoStatus
  Checked,    // failure ends the program with the I/O error report
};

struct File {
  std::shared_ptr<const std::vector<uint8_t>> data;
  uint32_t position = 0;
  bool open = false;
};

using Bytes = std::vector<uint8_t>;

// An interrupt vector as the vector services hand it out and take it back: a
// handler with its context, comparable, so a saved vector can be told apart
// from an installed one.
using InterruptVector = machine::Vector;

class Platform {
 public:
  explicit Platform(machine::Pc& pc) : pc_(pc) {}

  machine::Pc& pc() { return pc_; }

  // --- Files ---
  void FileOpen(File& f, std::string_view name, IoCheck check);
  void FileSeek(File& f, uint32_t position, IoCheck check);
  void FileRead(File& f, void* buffer, uint32_t count, IoCheck check);
  void FileClose(File& f, IoCheck check);
  uint16_t IoStatus();
  // A file that FileOpen finds by this name before looking on disk (tests,
  // fuzzers, a data file given by path). A file read from disk is kept the
  // same way, so each is read once per run.
  void AddMemoryFile(std::string name, Bytes bytes);

  // --- Heap ---
  uint8_t* HeapAlloc(uint32_t size);
  void HeapFree(uint8_t* block, uint32_t size);
  void SetHeapLimit(uint64_t bytes) { heapLimit_ = bytes; }
  uint64_t HeapInUse() const { return heapInUse_; }
  size_t HeapBlocks() const { return blocks_.size(); }

  // --- Console, delay, exit ---
  void ConsoleClear();
  void ConsoleWriteLine(std::string_view cp437);
  void DelayMs(uint32_t ms);
  [[noreturn]] void ExitProgram(int code);
  // Where the run-time's fatal reports go (stderr unless replaced).
  void SetReportSink(std::function<void(std::string_view)> sink) { report_ = std::move(sink); }

  // --- Interrupts and vectors ---
  void DisableInterrupts() { pc_.Cli(); }
  void EnableInterrupts() { pc_.Sti(); }
  InterruptVector GetVector(uint8_t n) const { return pc_.GetVector(n); }
  void SetVector(uint8_t n, InterruptVector v) { pc_.SetVector(n, v); }
  void CallInterruptHandler(InterruptVector v) { pc_.CallInterruptHandler(v); }

  // --- Ports ---
  uint8_t In8(uint16_t port) { return pc_.In8(port); }
  void Out8(uint16_t port, uint8_t value) { pc_.Out8(port, value); }
  void Out16(uint16_t port, uint16_t value) { pc_.Out16(port, value); }
  // Machine::Pc::UploadRun: the card memory upload's port pairs, fast.
  size_t UploadRun(uint16_t dataLowPort, uint16_t dramPort, uint32_t address, const uint8_t* bytes, size_t count,
                   uint8_t bias) {
    return pc_.UploadRun(dataLowPort, dramPort, address, bytes, count, bias);
  }

  // Machine::Pc::RampPollRun: the timer's ramp poll of the voices that need nothing, fast.
  size_t RampPollRun(uint16_t voicePort, uint16_t selectPort, uint16_t dataPort, uint8_t readRegister, uint8_t first,
                     uint8_t end) {
    return pc_.RampPollRun(voicePort, selectPort, dataPort, readRegister, first, end);
  }

  // --- Video ---
  void SetVideoMode(uint8_t mode) { pc_.BiosSetVideoMode(mode); }
  // Reading is free; every write goes over the bus and costs its time.
  const uint8_t* VideoMemory() const { return pc_.vga().VideoMemory(); }
  // A block move of `count` bytes to `offset` (16-bit writes).
  void VideoWrite(uint16_t offset, const uint8_t* bytes, uint32_t count) { pc_.VideoWrite(offset, bytes, count); }
  // A block fill (16-bit writes).
  void VideoFill(uint16_t offset, uint8_t value, uint32_t count) { pc_.VideoFill(offset, value, count); }
  void VideoWriteByte(uint16_t offset, uint8_t value) { pc_.VideoWriteByte(offset, value); }

  // A busy-wait's test of memory the interrupt writes: on the PC it takes
  // time, so the machine moves on to its next event.
  void Poll() { pc_.WaitForEvent(); }

 private:
  // Records a failure: pending in unchecked mode, fatal in checked mode.
  void IoFail(uint16_t code, IoCheck check);
  [[noreturn]] void Fatal(int code, std::string_view what);

  machine::Pc& pc_;
  uint16_t pendingIo_ = 0;
  std::map<std::string, std::shared_ptr<const Bytes>, std::less<>> memoryFiles_;
  uint64_t heapLimit_ = UINT64_MAX;
  uint64_t heapInUse_ = 0;
  struct Block {
    std::unique_ptr<uint8_t[]> memory;
    uint32_t size;
  };
  std::unordered_map<uint8_t*, Block> blocks_;
  uint64_t delayRemainder_ = 0;
  std::function<void(std::string_view)> report_;
};

}  // namespace dubla

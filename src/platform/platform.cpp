#include "platform/platform.h"

#include <cstdio>
#include <cstring>

#include "files/input_file.h"

namespace dubla {

void Platform::AddMemoryFile(std::string name, Bytes bytes) {
  memoryFiles_[std::move(name)] = std::make_shared<const Bytes>(std::move(bytes));
}

void Platform::IoFail(uint16_t code, IoCheck check) {
  if (check == IoCheck::Checked) Fatal(code, "I/O error");
  pendingIo_ = code;
}

void Platform::Fatal(int code, std::string_view what) {
  const std::string line = "Runtime error " + std::to_string(code) + ": " + std::string(what) + "\n";
  if (report_)
    report_(line);
  else
    std::fputs(line.c_str(), stderr);
  throw ProgramExit{code};
}

void Platform::FileOpen(File& f, std::string_view name, IoCheck check) {
  f = File{};
  auto it = memoryFiles_.find(name);
  if (it == memoryFiles_.end()) {
    // Read from disk once and kept: the show opens its data file five times.
    // Anything that cannot be read whole (missing, a folder, too large) is a
    // file that cannot be opened.
    Bytes bytes;
    std::string why;
    if (files::ReadInput(std::string(name), files::InputKind::DataFile, bytes, why) != files::ReadResult::Ok)
      return IoFail(IoFileNotFound, check);
    it = memoryFiles_.emplace(std::string(name), std::make_shared<const Bytes>(std::move(bytes))).first;
  }
  f.data = it->second;
  f.open = true;
}

void Platform::FileSeek(File& f, uint32_t position, IoCheck check) {
  if (!f.open) return IoFail(IoFileNotOpen, check);
  // Any position is taken; a read there finds nothing and fails.
  f.position = position;
}

void Platform::FileRead(File& f, void* buffer, uint32_t count, IoCheck check) {
  if (!f.open) return IoFail(IoFileNotOpen, check);
  const size_t available = f.position < f.data->size() ? f.data->size() - f.position : 0;
  const size_t n = count < available ? count : available;
  if (n > 0) std::memcpy(buffer, f.data->data() + f.position, n);
  f.position += uint32_t(n);
  if (n < count) IoFail(IoReadError, check);
}

void Platform::FileClose(File& f, IoCheck check) {
  if (!f.open) return IoFail(IoFileNotOpen, check);
  f = File{};
}

uint16_t Platform::IoStatus() {
  const uint16_t code = pendingIo_;
  pendingIo_ = 0;
  return code;
}

// Blocks come zeroed so that runs are deterministic; the PC would hand out
// whatever the memory held.
uint8_t* Platform::HeapAlloc(uint32_t size) {
  if (size > heapLimit_ || heapInUse_ > heapLimit_ - size) Fatal(ExitOutOfMemory, "heap overflow");
  auto memory = std::make_unique<uint8_t[]>(size);
  uint8_t* p = memory.get();
  blocks_.emplace(p, Block{std::move(memory), size});
  heapInUse_ += size;
  return p;
}

void Platform::HeapFree(uint8_t* block, uint32_t size) {
  auto it = blocks_.find(block);
  if (it == blocks_.end() || it->second.size != size) Fatal(204, "invalid pointer operation");
  heapInUse_ -= size;
  blocks_.erase(it);
}

void Platform::ConsoleClear() { pc_.BiosClearScreen(); }

void Platform::ConsoleWriteLine(std::string_view cp437) {
  for (char c : cp437) pc_.BiosTeletype(uint8_t(c));
  pc_.BiosTeletype('\r');
  pc_.BiosTeletype('\n');
}

void Platform::DelayMs(uint32_t ms) {
  const uint64_t scaled = uint64_t(ms) * machine::PitHz + delayRemainder_;
  delayRemainder_ = scaled % 1000;
  pc_.Spend(scaled / 1000);
}

void Platform::ExitProgram(int code) { throw ProgramExit{code}; }

}  // namespace dubla

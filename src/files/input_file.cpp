#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/interrupt_signal.h"

namespace files {

namespace {

struct Cap {
  const char* what;
  uint64_t bytes;
};

// A module holds at most 31 (MOD) or 99 (S3M) samples, and the card keeps at
// most 1 MiB of them; a data file is a module region and three pictures; a
// picture is 320x200. Each cap leaves room far beyond that.
constexpr Cap Caps[] = {
    {"a module", uint64_t{64} << 20},
    {"a data file", uint64_t{16} << 20},
    {"a picture", uint64_t{16} << 20},
};

const Cap& CapOf(InputKind kind) { return Caps[static_cast<size_t>(kind)]; }

constexpr size_t ChunkBytes = 1 << 16;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

ReadResult Fail(std::string& why, std::string text) {
  why = std::move(text);
  return ReadResult::Failed;
}

std::string MibText(const Cap& cap) { return std::to_string(cap.bytes >> 20) + " MiB"; }

std::string TooLargeText(const Cap& cap) {
  std::string text = "larger than the ";
  return text.append(MibText(cap)).append(" ").append(cap.what).append(" may have");
}

ReadResult ReadAll(int fd, const Cap& cap, std::vector<uint8_t>& bytes, std::string& why) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return Fail(why, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return Fail(why, "it is a folder");
  const std::string tooLarge = TooLargeText(cap);
  if (S_ISREG(info.st_mode) && uint64_t(info.st_size) > cap.bytes) return Fail(why, tooLarge);
  bytes.clear();
  if (S_ISREG(info.st_mode)) bytes.reserve(size_t(info.st_size));
  for (;;) {
    if (files::Interrupted()) return ReadResult::Interrupted;
    const size_t start = bytes.size();
    // One byte past the cap tells a file of exactly the cap from a larger one.
    const size_t want = size_t(std::min<uint64_t>(ChunkBytes, cap.bytes + 1 - start));
    bytes.resize(start + want);
    const ssize_t got = read(fd, bytes.data() + start, want);
    if (got < 0) {
      bytes.resize(start);
      if (errno == EINTR) continue;  // the loop's first line looks at the flag
      return Fail(why, std::strerror(errno));
    }
    bytes.resize(start + size_t(got));
    if (got == 0) return ReadResult::Ok;
    if (bytes.size() > cap.bytes) return Fail(why, tooLarge);
  }
}

}  // namespace

uint64_t MaxInputBytes(InputKind kind) { return CapOf(kind).bytes; }

std::string TooLargeText(InputKind kind) { return TooLargeText(CapOf(kind)); }

std::string MaxInputText(InputKind kind) { return MibText(CapOf(kind)); }

ReadResult ReadInput(const std::string& path, InputKind kind, std::vector<uint8_t>& bytes, std::string& why) {
  const Cap& cap = CapOf(kind);
  try {
    if (path == "-") return ReadAll(STDIN_FILENO, cap, bytes, why);
    // A FIFO's open waits for its writer; Ctrl+C ends the wait (EINTR).
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == EINTR && files::Interrupted()) return ReadResult::Interrupted;
      return Fail(why, std::strerror(errno));
    }
    return ReadAll(fd.get(), cap, bytes, why);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return Fail(why, "out of memory");
  }
}

}  // namespace files

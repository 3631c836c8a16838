#include "files/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

namespace files {

namespace {

namespace fs = std::filesystem;

// The card hands over a few milliseconds at a time, pictures come a row at a
// time: written one by one they would cost a system call each. A file takes
// large writes, which cost the kernel least; a pipe or a device gets what a
// pipe holds, so that its reader has the sound soon after it is made.
constexpr size_t FileBufferBytes = 1 << 20;
constexpr size_t StreamBufferBytes = 1 << 16;

size_t BufferBytes(std::FILE* stream) {
  struct stat s {};
  return fstat(fileno(stream), &s) == 0 && S_ISREG(s.st_mode) ? FileBufferBytes : StreamBufferBytes;
}

// stdio takes a buffer's size only with the buffer; its own is a page.
std::unique_ptr<char[]> Buffer(std::FILE* stream) {
  const size_t size = BufferBytes(stream);
  std::unique_ptr<char[]> buffer(new char[size]);
  std::setvbuf(stream, buffer.get(), _IOFBF, size);
  return buffer;
}

// Standard output gets its buffer before its first write, once, and keeps it
// to the end of the process, where stdio flushes it last.
std::FILE* BufferedStdout() {
  static char* const kept = Buffer(stdout).release();
  (void)kept;
  return stdout;
}

constexpr std::string_view TemporaryPrefix = ".dubla-part-";
constexpr size_t TemporaryRandomBytes = 6;  // mkostemp's XXXXXX
// A temporary younger than this may be one whose writer has not locked it yet.
constexpr auto StaleAfter = std::chrono::seconds(10);

// A short hidden name of fixed length next to the target: the same file
// system, so the rename is atomic; it fits wherever the final name fits;
// and its prefix lets a later run find what a killed one left.
std::string TemporaryPattern(const std::string& path) {
  return (fs::path(path).parent_path() / (std::string(TemporaryPrefix) + "XXXXXX")).string();
}

bool IsTemporaryName(const std::string& name) {
  return name.size() == TemporaryPrefix.size() + TemporaryRandomBytes && name.starts_with(TemporaryPrefix);
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool OutputFile::Open(const std::string& path, std::string& why) {
  Discard();
  path_ = path;
  error_ = 0;
  if (path == "-") {
    stream_ = BufferedStdout();
    ownsStream_ = false;
    return true;
  }
  if (fs::path(path).filename().empty()) return why = "it names a folder", false;
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return why = "it is a folder", false;
  if (exists && !S_ISREG(existing.st_mode)) {
    stream_ = std::fopen(path.c_str(), "wb");
    if (!stream_) return why = std::strerror(errno), false;
    ownsStream_ = true;
    buffer_ = Buffer(stream_);
    return true;
  }
  std::string name = TemporaryPattern(path);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return why = std::strerror(errno), false;
  // Held while the file is written: a lock that a later run can take marks
  // a temporary whose writer is gone.
  flock(fd, LOCK_EX | LOCK_NB);
  // mkostemp makes the file private; the finished file gets the mode a plain
  // creation would give, or that of the file it replaces.
  fchmod(fd, exists ? existing.st_mode & 07777 : CreationMode());
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    why = std::strerror(errno);
    close(fd);
    unlink(name.c_str());
    return false;
  }
  ownsStream_ = true;
  temporary_ = std::move(name);
  buffer_ = Buffer(stream_);
  return true;
}

void OutputFile::Unbuffered() {
  if (!stream_ || !ownsStream_) return;
  std::setvbuf(stream_, nullptr, _IONBF, 0);
  buffer_.reset();
}

bool OutputFile::Remember(bool ok) {
  if (!ok && error_ == 0) error_ = errno ? errno : EIO;
  return !Failed();
}

std::string OutputFile::Why() const { return std::strerror(error_ ? error_ : EIO); }

bool OutputFile::Write(const void* data, size_t size) {
  if (!stream_ || Failed()) return false;
  if (size == 0) return true;
  errno = 0;
  return Remember(std::fwrite(data, 1, size, stream_) == size);
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (!stream_ || !Seekable() || Failed()) return false;
  errno = 0;
  if (!Remember(std::fflush(stream_) == 0)) return false;
  const off_t back = ftello(stream_);
  if (!Remember(back >= 0 && fseeko(stream_, off_t(offset), SEEK_SET) == 0)) return false;
  if (!Write(data, size)) return false;
  return Remember(fseeko(stream_, back, SEEK_SET) == 0);
}

bool OutputFile::Commit(std::string& why, Replace replace) {
  if (!stream_) return why = "not open", false;
  errno = 0;
  Remember(std::fflush(stream_) == 0);
  const bool failedBefore = Failed();
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (ownsStream_) {
    errno = 0;
    if (std::fclose(stream) != 0 && error_ == 0) error_ = errno ? errno : EIO;
    buffer_.reset();
  }
  if (failedBefore || error_ != 0) {
    why = Why();
    Discard();
    return false;
  }
  if (temporary_.empty()) return true;
  int renamed = 0;
  if (replace == Replace::Yes) {
    renamed = std::rename(temporary_.c_str(), path_.c_str());
  } else {
    renamed = renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    // File systems without the flag: a look first, a small race accepted.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      struct stat existing {};
      if (stat(path_.c_str(), &existing) == 0) {
        errno = EEXIST;
      } else {
        renamed = std::rename(temporary_.c_str(), path_.c_str());
      }
    }
  }
  if (renamed != 0) {
    why = errno == EEXIST ? "it exists already" : std::strerror(errno);
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (stream_ && ownsStream_) std::fclose(stream_);
  stream_ = nullptr;
  buffer_.reset();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

void RemoveStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsTemporaryName(name) || !entry.is_regular_file(ec) || now - entry.last_write_time(ec) < StaleAfter) continue;
    const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(entry.path().c_str());
    close(fd);
  }
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& why, Replace replace) {
  OutputFile out;
  if (!out.Open(path, why)) return false;
  out.Write(data, size);
  return out.Commit(why, replace);
}

}  // namespace files

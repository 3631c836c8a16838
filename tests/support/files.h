// Files and folders for tests: whole-file reads and writes, a folder's
// listing, and a fresh temporary folder per test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

namespace fs = std::filesystem;

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const fs::path& file);
std::string ReadText(const fs::path& file);
void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes);

// Every file below `dir` (hidden ones too, not the folders), by its path
// there, sorted; empty when `dir` cannot be read.
std::vector<std::string> Listing(const fs::path& dir);

// An empty folder "dubla-<what>-<pid>-<test>" in the system's temporary
// folder (<test> the running test's name, left out outside a test), made
// afresh and removed with all it holds at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& what);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }
  std::string string() const { return path_.string(); }

 private:
  fs::path path_;
};

}  // namespace support

/*
 * Moves whole files between disk and memory, lists a folder tree in a stable order and keeps a
 * temporary folder for as long as its object lives. Reads and writes use binary mode, so the bytes
 * pass unchanged both ways.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace support {

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Given an error code, a `dir` that cannot be opened yields the end iterator, so the body never
  // runs and the list stays empty.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) names.push_back(it->path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

TempFolder::TempFolder(const std::string& what) {
  // Two objects with the same `what` in one test share a path, and the second would empty the
  // first's folder.
  std::string name = "dubla-" + what + "-" + std::to_string(::getpid());
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
    name += std::string("-") + test->name();
  path_ = fs::temp_directory_path() / name;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // Removal with an error code does not throw when it fails, which in a destructor would end the
  // program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace support

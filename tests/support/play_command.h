// dubla-play run as a user runs it, in a folder of its own, for the tests
// of its command line.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/module_builder.h"

namespace dubla_play {

namespace fs = std::filesystem;
using dubla::testing::Bytes;
using dubla::testing::ModFile;
using dubla::testing::ModSample;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dubla-play-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove(dir_.string() + ".stdout");
    fs::remove(dir_.string() + ".stderr");
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
  }

  Outcome Play(const std::string& args, const std::string& env = "", const std::string& input = "/dev/null") {
    // The captures lie beside the folder, which holds only what the run made.
    const std::string out = dir_.string() + ".stdout", err = dir_.string() + ".stderr";
    const std::string command = "cd " + dir_.string() + " && " + env + " " + std::string(DUBLA_PLAY) + " " + args +
                                " >" + out + " 2>" + err + " <" + input;
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Every file below the folder, by its path there, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir_).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path dir_;
};

// A two-pattern song with a short looped tone: 15.4 seconds.
inline Bytes Song() {
  ModFile m;
  m.songLength = 2;
  m.orders = {0, 1};
  m.samples = {ModSample{.lengthWords = 32, .loopStartWords = 0, .loopLengthWords = 32, .name = "tone"}};
  m.cells[{0, 0, 0}] = {0x01, 0xAC, 0x10, 0x00};  // C in octave 2 with sample 1
  return m.Build();
}
constexpr double SongSeconds = (20 + 128 * 6 * 20) * 1193 / 1193182.0;

}  // namespace dubla_play

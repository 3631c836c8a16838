// dubla-play run as a user runs it, in a folder of its own, for the tests
// of its command line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/module_builder.h"
#include "support/run.h"

namespace dubla_play {

namespace fs = std::filesystem;
using dubla::testing::Bytes;
using dubla::testing::ModFile;
using dubla::testing::ModSample;

using support::Outcome;

class CommandLine : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    support::WriteBytes(p, bytes);
    return p.string();
  }

  Outcome Play(const std::string& args, const std::string& env = "", const std::string& input = "/dev/null") {
    return support::Run("cd " + dir_.string() + " && " + env + " " + std::string(DUBLA_PLAY) + " " + args, input);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Every file below the folder, by its path there, sorted.
  std::vector<std::string> Listing() const { return support::Listing(dir_); }

  support::TempFolder folder_{"play-test"};
  fs::path dir_ = folder_.path();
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

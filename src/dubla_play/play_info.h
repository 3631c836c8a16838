// What the loader found in a module, for people (--info) and for programs
// (--info --json, one object per line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dubla_play/play_module.h"

namespace dubla {
struct System;
}

namespace dubla_play {

struct InstrumentInfo {
  int number = 0;
  std::string name;  // UTF-8
  uint32_t length = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  bool looped = false;
  uint8_t volume = 0;
  uint32_t c4Speed = 0;
};

struct ModuleInfo {
  std::string file;
  std::string format;   // "MOD" or "S3M"
  std::string variant;  // the MOD tag, "15 instruments" without one; the S3M's tracker
  std::string title;    // UTF-8, trailing blanks dropped
  int channels = 0;
  int usedChannels = 0;
  int orders = 0;
  int patterns = 0;
  std::vector<InstrumentInfo> instruments;
  SongEnd end;
  SongTimes times;  // of the song's first pass
};

// From a loaded system and the file's own bytes (for the title and the tag,
// which the song model does not keep).
ModuleInfo DescribeModule(const dubla::System& s, const std::vector<uint8_t>& bytes);

// Loads the module on a PC without the card, describes it and finds its
// length by the end rule (or `maxClocks`, when not 0, as a playing limit),
// playing it on virtual time without making sound. Nullopt, with the
// reason, when it does not load, or when Ctrl+C (files::Interrupted) ends it.
std::optional<ModuleInfo> AnalyseModule(const std::vector<uint8_t>& bytes, unsigned loops, std::string& why,
                                        uint64_t maxClocks = 0);

double Seconds(uint64_t clocks);
// "3:05.250"
std::string FormatDuration(double seconds);
// "MOD (M.K.), 4 channels"
std::string FormatLine(const ModuleInfo& info);

std::string InfoText(const ModuleInfo& info);
std::string InfoJson(const ModuleInfo& info);
std::string ErrorJson(const std::string& file, const std::string& error);

}  // namespace dubla_play

// The paths of dubla-play that play nothing aloud: --info and --wav.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dubla_play/play_files.h"
#include "dubla_play/play_options.h"

namespace dubla_play {

// --info: the module described on standard output (JSON with --json);
// false, having said why, when it does not load.
bool Describe(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o);

// Where each input's WAV goes; false, with the usage error, when the command
// line asks for something that cannot be done without losing a file.
bool PlanWavs(const PlayOptions& o, const std::vector<PlayInput>& inputs, std::vector<std::string>& outs,
              std::string& error);

// --wav: the module rendered into `out`, with a progress bar on a terminal;
// false, having said why, when it fails. Throws RunInterrupted.
bool Render(const std::string& file, const std::vector<uint8_t>& bytes, const std::string& out, const PlayOptions& o);

}  // namespace dubla_play

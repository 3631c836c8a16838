// The paths of dubla-play that play nothing aloud: --info and --wav.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dubla_play/play_files.h"
#include "dubla_play/play_options.h"
#include "dubla_play/play_run.h"

namespace dubla_play {

// --info: the module described on standard output (JSON with --json);
// false, having said why, when it does not load.
bool Describe(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o);

// Where each input's WAV goes; false, with the usage error, when the command
// line asks for something that cannot be done without losing a file.
bool PlanWavs(const PlayOptions& o, const std::vector<PlayInput>& inputs, std::vector<std::string>& outs,
              std::string& error);

// --wav: the module rendered into `out`, with a progress bar on a terminal
// unless `said` is kept; false, having said why, when it fails. Throws
// RunInterrupted; a kept render cut short leaves no file (one of several
// jobs), any other keeps what it rendered.
bool Render(const std::string& file, const std::vector<uint8_t>& bytes, const std::string& out, const PlayOptions& o,
            Said& said);

}  // namespace dubla_play

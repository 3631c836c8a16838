// The live path of dubla-play: a module played on the audio device, with
// the status line and the keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dubla_play/play_keys.h"
#include "dubla_play/play_options.h"

namespace dubla_play {

// How a file ended: played out, or a key moved on.
enum class LiveEnd { Played, Next, Previous, Quit };

// Where a file stands in the run, for the status line.
struct Place {
  int file = 1;
  int files = 1;
};

// One file played live; false, having said why, when it cannot be.
// Throws RunInterrupted.
bool PlayLive(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o, TerminalKeys& keys,
              const Place& place, LiveEnd& end);

// The audio library, when a live file loaded it, let go.
void ReleaseLiveAudio();

}  // namespace dubla_play

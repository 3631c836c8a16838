// The live path of dubla-play: a module played on the audio device, with
// the status line and the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dubla_play/play_keys.h"
#include "dubla_play/play_options.h"

namespace dubla_play {

// How a file ended: played out, a key moved on, or there is no sound.
enum class LiveEnd { Played, Next, Previous, Quit, NoDevice };

// What the listener set by keys, kept from file to file in one run.
struct Listening {
  std::optional<double> gainDb;  // the level; unset: the card's own output, which has none
  uint32_t muted = 0;            // bit c: channel c unheard, in every song that has it
  bool loop = false;             // the song plays for ever
};

inline Listening StartListening(const PlayOptions& o) {
  return {.gainDb = o.cardExact ? std::nullopt : std::optional<double>(o.gainDb), .loop = o.loops == 0};
}

// Where a file stands in the run, for the status line.
struct Place {
  int file = 1;
  int files = 1;
};

// One file played live; false, having said why, when it cannot be.
// Throws RunInterrupted.
bool PlayLive(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o, TerminalKeys& keys,
              const Place& place, Listening& listening, LiveEnd& end);

// The audio library, when a live file loaded it, let go.
void ReleaseLiveAudio();

}  // namespace dubla_play

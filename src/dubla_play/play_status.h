// The status line of live playback, and the progress bar of a render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubla {
struct System;
}

namespace dubla_play {

// What the line shows of a moment of playback.
struct StatusMoment {
  int order = 0;
  int orders = 0;
  int row = 0;
  int pattern = 0;
  double elapsed = 0;
  double total = 0;             // 0: not known
  int speed = 0;                // ticks a row
  int tempo = 0;                // beats a minute
  std::vector<uint8_t> levels;  // per used channel, 0 (silent) to 64
  uint32_t muted = 0;           // bit c: channel c is not heard
  int file = 0;                 // file N of M: 1-based; M 1 leaves it out
  int files = 1;
  bool paused = false;
  bool loop = false;             // the song plays for ever
  std::optional<double> gainDb;  // the listener's gain; unset: none (the card's own output)
};

// From the sequencer and, with a card, its voices; without one, the channels.
StatusMoment TakeStatusMoment(dubla::System& s, double elapsed, double total);

// One line of at most `width` columns (20 and up make sense): whether
// paused, file N of M, position, speed and tempo, times, a progress bar and
// each channel's level (x: muted), in shorter forms as the width shrinks;
// block characters when `utf8`, else ASCII.
std::string StatusLine(const StatusMoment& m, int width, bool utf8);

// "[#####.....]  45%" in `width` columns.
std::string ProgressBar(double fraction, int width, bool utf8);

}  // namespace dubla_play

// The status line of live playback, and the progress bar of a render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubla {
struct System;
}

namespace host {

// What the line shows of a moment of playback.
struct StatusMoment {
  int order = 0;
  int orders = 0;
  int row = 0;
  int pattern = 0;
  double elapsed = 0;
  double total = 0;             // 0: not known
  std::vector<uint8_t> levels;  // per used channel, 0 (silent) to 64
  bool paused = false;
  std::optional<double> gainDb;  // the listener's gain; unset: none (the card's own output)
};

// From the sequencer and, with a card, its voices; without one, the channels.
StatusMoment TakeStatusMoment(dubla::System& s, double elapsed, double total);

// One line of at most `width` columns: position, times, a progress bar and
// each channel's level; block characters when `utf8`, else ASCII.
std::string StatusLine(const StatusMoment& m, int width, bool utf8);

// "[#####.....]  45%" in `width` columns.
std::string ProgressBar(double fraction, int width, bool utf8);

}  // namespace host

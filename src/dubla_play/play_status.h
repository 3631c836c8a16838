// The status line of live playback, and the progress bar of a render.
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

// What the line shows of a moment of playback.
struct StatusMoment {
  int order = 0;
  int orders = 0;
  int row = 0;
  int pattern = 0;
  double elapsed = 0;           // where the song stands (its own clock)
  double played = -1;           // how long it has played, when known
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

// The time the status shows: where the order and row playing stand in the
// song's first pass, and how far into the row is heard; so order jumps move
// it. Where the first pass never came, it counts on from the last row it
// knew.
class SongClock {
 public:
  explicit SongClock(const SongTimes& times) : times_(times) {}
  // Seconds into the song, for the order and row playing, entered at
  // `rowEntered`, with the sound heard up to `heard` (both from the start
  // of playback).
  double At(int order, int row, uint64_t rowEntered, uint64_t heard);

 private:
  const SongTimes& times_;
  uint64_t base_ = 0;    // the song time of the last row known
  uint64_t baseAt_ = 0;  // when that row was entered
};

// How loud channel `channel` sounds now, 0 (silent) to 64: with a card, its
// voice; without one, the channel's own volume.
uint8_t ChannelLevel(dubla::System& s, int channel);

// One line of at most `width` columns (20 and up make sense): whether
// paused, file N of M, position, speed and tempo, times, a progress bar and
// each channel's level (x: muted), in shorter forms as the width shrinks;
// block characters when `utf8`, else ASCII.
std::string StatusLine(const StatusMoment& m, int width, bool utf8);

// "[#####.....]  45%" in `width` columns.
std::string ProgressBar(double fraction, int width, bool utf8);

}  // namespace dubla_play

// A run of dubla-play: every input read and then described, rendered to a
// WAV or played live, and what the render and live paths share.
//
//   files::CatchInterrupts();
//   try { code = dubla_play::RunPlay(options); } catch (const dubla_play::RunInterrupted&) { code =
//   dubla::ExitInterrupted; }
#pragma once

#include <optional>
#include <string>

#include "dubla_play/play_module.h"
#include "dubla_play/play_options.h"
#include "platform/exit_codes.h"

struct dubla_module;

namespace dubla_play {

// Thrown once Ctrl+C (or SIGTERM) has been seen, to end the run.
struct RunInterrupted {};

inline constexpr double StatusIntervalSeconds = 0.2;

// The exit code of the whole run: 0 when every input played, else 1.
// Throws RunInterrupted; the terminal is put back on the way out.
int RunPlay(const PlayOptions& o);

// "dubla-play: FILE: WHY" on standard error.
void Problem(const std::string& file, const std::string& why);

// What a render says on standard error: at once, or, for one of several
// renders at a time, kept until those before it in the list have spoken.
struct Said {
  bool kept = false;  // one of several jobs: no progress bar, lines kept
  std::string text;

  void Problem(const std::string& file, const std::string& why);
  void Line(const std::string& line);
};

bool Utf8Terminal();
// The width of the terminal on `fd`, 80 when it is none.
int TerminalColumns(int fd);

// Where --start and --start-order begin a song of `orders` orders: at
// `clocks`, or (an order the first pass never reaches) by a jump to `jump`.
struct StartPoint {
  uint64_t clocks = 0;
  std::optional<int> jump;
};
// Nullopt, with the reason, when the song has no such order.
std::optional<StartPoint> PlanStart(int orders, const PlayOptions& o, const SongTimes& times, std::string& why);

// The command line's settings on a song of the library.
void Configure(dubla_module* song, const PlayOptions& o);
// The library's level set to `db`, to the nanodecibel.
void SetGainDb(dubla_module* song, double db);
// Where --seconds ends a song played from --start, in clocks from the song's
// start (0: no limit): the song's analysis for the bar and status line stops there.
uint64_t PlayedLimit(const PlayOptions& o);
// The library's "seconds" limit set to `clocks` (0: none), exactly.
void SetTimeLimit(dubla_module* song, uint64_t clocks);
// The library's seek to `clocks` after the start, exactly.
void SeekToClock(dubla_module* song, uint64_t clocks);
// --start and --start-order through the library: the clock the song starts
// at (0 for an order the first pass does not reach, which is jumped to), or
// nullopt with the reason. `times` are the song's first pass.
std::optional<uint64_t> SeekStart(dubla_module* song, const PlayOptions& o, const SongTimes& times, std::string& why);
// Whether a first read that made `made` frames found the song ended before
// its start at `startClocks`; the reason in `why` if so.
bool EndsBeforeStart(const dubla_module* song, size_t made, uint64_t startClocks, std::string& why);

}  // namespace dubla_play

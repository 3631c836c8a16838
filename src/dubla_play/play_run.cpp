/*
 * Takes a whole command from its input list to its exit code. RunPlay expands the list once and
 * sends each input through OneFile, which gets the bytes from the shared reader and hands them to
 * a callback that renders, describes or plays them. A file that fails costs one message and a
 * false result, and the list goes on; an interrupt is thrown as RunInterrupted and leaves RunPlay.
 * The remaining functions turn the options into the library's text settings and seeks, working in
 * whole clocks until the last step.
 */
#include "dubla_play/play_run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "dubla/dubla.h"
#include "dubla_play/play_files.h"
#include "dubla_play/play_info.h"
#include "dubla_play/play_jobs.h"
#include "dubla_play/play_keys.h"
#include "dubla_play/play_live.h"
#include "dubla_play/play_render.h"
#include "files/compressed.h"
#include "files/input_file.h"
#include "files/interrupt_signal.h"
#include "files/printable.h"
#include "host/command_line.h"
#include "machine/pc.h"
#include "system.h"

namespace dubla_play {

using files::Printable;

namespace {

constexpr int DefaultColumns = 80;

// The inputs' bytes, unpacked where they are packed; standard input is read
// once and kept, so that going back to it plays it again.
class Inputs {
 public:
  bool Read(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    // Jobs at once read their own files; standard input one at a time.
    std::unique_lock held(stdinLock_, std::defer_lock);
    // Held until the return, so a second job asking for "-" waits here and then finds the kept
    // copy.
    if (path == "-") held.lock();
    if (path == "-" && stdin_) return bytes = *stdin_, true;
    switch (files::ReadInput(path, files::InputKind::Module, bytes, why)) {
      case files::ReadResult::Ok:
        if (!files::Unpack(bytes, files::MaxInputBytes(files::InputKind::Module), why)) {
          // Unpack reports an interrupt as an ordinary failure; asking here keeps it from being
          // blamed on the file.
          if (files::Interrupted()) throw RunInterrupted{};
          return false;
        }
        // Kept only after unpacking has succeeded, so a replay skips both steps.
        if (path == "-") stdin_ = bytes;
        return true;
      case files::ReadResult::Failed:
        why = "cannot be read: " + why;
        return false;
      case files::ReadResult::Interrupted:
        throw RunInterrupted{};
    }
    return false;
  }

 private:
  std::mutex stdinLock_;
  std::optional<std::vector<uint8_t>> stdin_;
};

std::vector<PlayInput> Playlist(const PlayOptions& o) {
  std::vector<PlayInput> inputs = ExpandInputs(o.files, o.recursive);
  // The order is drawn once per run; a repeated list comes round in the same order.
  if (o.shuffle) std::shuffle(inputs.begin(), inputs.end(), std::mt19937(std::random_device{}()));
  return inputs;
}

// One file read and played, rendered or described; false if it failed.
// The loads catch the run-time's fatal errors; one in playback ends only this file.
template <typename Play>
bool OneFile(Inputs& reader, const PlayInput& input, const PlayOptions& o, Said& said, Play play) {
  if (files::Interrupted()) throw RunInterrupted{};
  std::vector<uint8_t> bytes;
  std::string why = input.problem;
  // Failure is told by `why` alone, so Read has to fill it whenever it returns false. An input
  // that already carries a problem is not opened.
  if (why.empty()) reader.Read(input.path, bytes, why);
  if (!why.empty()) {
    said.Problem(input.path, why);
    if (o.json) std::printf("%s\n", ErrorJson(input.path, why).c_str());
    return false;
  }
  try {
    const bool played = play(bytes);
    // A load that Ctrl+C cut short is no failure of the file.
    if (files::Interrupted()) throw RunInterrupted{};
    return played;
  } catch (const dubla::ProgramExit& exit) {
    said.Problem(input.path, "stopped by run-time error " + std::to_string(exit.code));
    return false;
  }
}

}  // namespace

// --start-order wins over --start when both are set. With 10 orders, 9 is the last accepted and 10
// is refused with the range 0 to 9.
std::optional<StartPoint> PlanStart(int orders, const PlayOptions& o, const SongTimes& times, std::string& why) {
  if (!o.startOrder) return StartPoint{.clocks = o.startClocks, .jump = std::nullopt};
  if (*o.startOrder >= orders)
    return why = "has " + std::to_string(orders) + " orders (0 to " + std::to_string(orders - 1) + "); --start-order " +
                 std::to_string(*o.startOrder) + " is past them",
           std::nullopt;
  // An order the first pass reaches becomes a plain time, so it starts just as --start would; only
  // an unreached one needs the jump.
  const std::optional<uint64_t> reached = times.At(*o.startOrder, 0);
  if (!reached) return StartPoint{.jump = *o.startOrder};
  return StartPoint{.clocks = *reached, .jump = std::nullopt};
}

namespace {

// Clocks handed over as seconds half a clock over, so that the library's
// whole clocks are these.
double ClockSeconds(uint64_t clocks) { return Seconds(clocks) + 0.5 / machine::PitHz; }

}  // namespace

void Configure(dubla_module* song, const PlayOptions& o) {
  char stereo[32];
  std::snprintf(stereo, sizeof stereo, "%.9f", o.stereoPercent);
  dubla_set(song, "loops", std::to_string(o.loops).c_str());
  SetGainDb(song, o.gainDb);
  dubla_set(song, "card_exact", o.cardExact ? "1" : "0");
  dubla_set(song, "filter", o.filter.value_or(false) ? "1" : "0");
  dubla_set(song, "stereo", stereo);
  // The bare length goes to the library here, not PlayedLimit's sum with the start.
  SetTimeLimit(song, o.maxClocks);
}

void SetGainDb(dubla_module* song, double db) {
  char gain[32];
  std::snprintf(gain, sizeof gain, "%.9f", db);
  dubla_set(song, "gain_db", gain);
}

// Without a limit the start must not be added, or the 0 that means "none" would be lost. A start
// of 1000 and a length of 500 give 1500.
uint64_t PlayedLimit(const PlayOptions& o) { return o.maxClocks > 0 ? o.startClocks + o.maxClocks : 0; }

void SetTimeLimit(dubla_module* song, uint64_t clocks) {
  char seconds[32];
  // Zero is written as it is, since ClockSeconds(0) would be half a clock, a real limit. Nine
  // decimals round by at most half a nanosecond, far less than half a PIT clock (about 0.42
  // microseconds), so the text stays within the clock meant.
  std::snprintf(seconds, sizeof seconds, "%.9f", clocks > 0 ? ClockSeconds(clocks) : 0.0);
  dubla_set(song, "seconds", seconds);
}

void SeekToClock(dubla_module* song, uint64_t clocks) { dubla_seek_seconds(song, ClockSeconds(clocks)); }

std::optional<uint64_t> SeekStart(dubla_module* song, const PlayOptions& o, const SongTimes& times, std::string& why) {
  const std::optional<StartPoint> start = PlanStart(dubla_count(song, "orders"), o, times, why);
  if (!start) return std::nullopt;
  if (start->jump)
    dubla_seek_order(song, *start->jump);
  else if (start->clocks > 0)
    SeekToClock(song, start->clocks);
  // After a jump this is 0, which also turns off the test in EndsBeforeStart.
  return start->clocks;
}

bool EndsBeforeStart(const dubla_module* song, size_t made, uint64_t startClocks, std::string& why) {
  // Having no frames is not enough: a position past the start shows that the song did get there.
  if (made > 0 || startClocks == 0 || dubla_position(song) > Seconds(startClocks)) return false;
  why = "ends at " + FormatDuration(dubla_position(song)) + ", before --start";
  return true;
}

// A fresh Said is not kept, so the line is printed at once.
void Problem(const std::string& file, const std::string& why) { Said{}.Problem(file, why); }

void Said::Problem(const std::string& file, const std::string& why) {
  Line("dubla-play: " + Printable(file) + ": " + why);
}

void Said::Line(const std::string& line) {
  if (kept)
    text += line + "\n";
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The first of the three that is set and not empty decides, in the order the locale itself
// follows. LC_ALL=C with LANG=en_US.UTF-8 therefore gives false.
bool Utf8Terminal() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string v = value;
    return v.find("UTF-8") != std::string::npos || v.find("utf8") != std::string::npos ||
           v.find("utf-8") != std::string::npos;
  }
  return false;
}

int TerminalColumns(int fd) {
  winsize size{};
  // A terminal may answer with 0 columns when it does not know its size; that counts as no answer.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DefaultColumns;
}

int RunPlay(const PlayOptions& o) {
  const std::vector<PlayInput> inputs = Playlist(o);
  // One reader serves the whole run, since it holds the only copy of standard input.
  Inputs reader;
  bool allPlayed = true;
  if (!o.wavOut.empty()) {
    std::vector<std::string> outs;
    std::string error;
    // Every output name is settled before the first render, so a usage error comes before any work
    // is done.
    if (!PlanWavs(o, inputs, outs, error)) {
      return host::UsageError("dubla-play", PlayUsageLine, error);
    }
    const auto render = [&](size_t i, Said& said) {
      return OneFile(reader, inputs[i], o, said,
                     [&](const auto& bytes) { return Render(inputs[i].path, bytes, outs[i], o, said); });
    };
    const unsigned jobs = o.jobs > 0 ? o.jobs : UsableCores();
    // A single job or a single input stays in the plain loop, where Said is not kept and messages
    // appear at once.
    if (jobs > 1 && inputs.size() > 1) {
      allPlayed = RunJobs(inputs.size(), jobs, render);
    } else {
      for (size_t i = 0; i < inputs.size(); ++i) {
        Said said;
        // render stands left of && so that it still runs after an earlier file has failed.
        allPlayed = render(i, said) && allPlayed;
      }
    }
  } else if (o.info) {
    Said said;
    for (const PlayInput& input : inputs)
      allPlayed = OneFile(reader, input, o, said, [&](const auto& bytes) { return Describe(input.path, bytes, o); }) &&
                  allPlayed;
  } else {
    // Keys come from a terminal on standard input, unless a module does.
    const bool stdinModule = std::any_of(inputs.begin(), inputs.end(), [](const auto& in) { return in.path == "-"; });
    TerminalKeys keys(stdinModule ? -1 : STDIN_FILENO);
    Listening listening = StartListening(o);
    const int count = int(inputs.size());
    bool anyPlayed = false;  // in this pass through the list
    for (int i = 0; i < count;) {
      LiveEnd end = LiveEnd::Next;
      const Place place{i + 1, count};
      Said said;
      // PlayLive reports through `end` how the listener left the file. If the file fails before
      // that, `end` is still Next and the list moves on.
      const bool played = OneFile(reader, inputs[size_t(i)], o, said, [&](const auto& bytes) {
        return PlayLive(inputs[size_t(i)].path, bytes, o, keys, place, listening, end);
      });
      allPlayed = played && allPlayed;
      // Stays false through a pass in which nothing played, which ends a repeated list instead of
      // spinning over inputs that all fail.
      anyPlayed = anyPlayed || played;
      if (end == LiveEnd::Quit || end == LiveEnd::NoDevice) break;
      // Previous on the first file plays that file again.
      i = end == LiveEnd::Previous ? std::max(i - 1, 0) : i + 1;
      // The list again from the top, while any of it plays.
      if (i == count && o.repeatList && anyPlayed) i = 0, anyPlayed = false;
    }
  }
  return allPlayed ? dubla::ExitOk : dubla::ExitFailed;
}

}  // namespace dubla_play

// The command line of dubla-play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dubla_play {

struct PlayOptions {
  std::vector<std::string> files;  // "-": standard input; a folder: the modules in it
  std::string wavOut;              // empty: play live; "-": standard output
  uint32_t rate = 44100;           // the WAV's sample rate
  double seconds = 0;              // longest time per song; 0: no limit
  uint64_t maxClocks = 0;          // the same in timer clocks
  unsigned loops = 1;              // passes through the song; 0: for ever
  unsigned jobs = 0;               // renders at once into a folder; 0: one per usable core
  uint64_t startClocks = 0;        // --start: where each song is first heard
  std::optional<int> startOrder;   // --start-order: the order it is first heard at
  std::optional<bool> filter;      // the card's analog output filter; unset: the card's default
  double gainDb = 0;               // over the default level
  double stereoPercent = 100;      // separation: 0 mono, 100 the card's own pan
  bool cardExact = false;          // the card's own clipped output: no gain, no limiter
  bool info = false;
  bool json = false;
  bool force = false;      // replace existing WAV files
  bool recursive = false;  // folders: their sub-folders too
  bool shuffle = false;
  bool repeatList = false;  // live: the list again after its last file
  bool verbose = false;     // the audio library's own messages
  bool quiet = false;       // no status line, progress bar or summary lines: only problems
  bool help = false;
  bool version = false;
};

inline constexpr uint32_t MinRate = 8000;
inline constexpr uint32_t MaxRate = 192000;
inline constexpr unsigned MaxJobs = 1024;
inline constexpr uint64_t MaxLoops = 1000000;
inline constexpr double MaxSeconds = 1e6;  // eleven days: virtual clocks stay far from overflowing

extern const char* const PlayUsageLine;  // "usage: ..."
std::string PlayHelp();                  // what --help adds to it

// False, with a one-line reason, for a command line that makes no sense.
bool ParsePlayOptions(const std::vector<std::string>& args, PlayOptions& options, std::string& error);

}  // namespace dubla_play

#include "host/play_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/headroom.h"

namespace host {

const char* const PlayUsageLine = "usage: dubla-play [options] FILE...\n";

const char* const PlayHelp =
    "Plays MOD and S3M modules through the system's own player and the emulated GF1 card.\n"
    "\n"
    "  --wav OUT        render to a WAV file instead of playing (OUT may be a folder:\n"
    "                   one OUT/NAME.wav per input; a folder is needed for several inputs)\n"
    "  --rate HZ        sample rate of the WAV, 8000 to 192000 (default 44100)\n"
    "  --seconds N      stop each song after N seconds at most\n"
    "  --loops N        play the song N times through (default 1); 0 for ever\n"
    "  --filter on|off  the board's analog low-pass on the output (default off)\n"
    "  --gain DB        up or down by DB decibels, -30 to +20 (default 0: about the level\n"
    "                   of other module players; a limiter keeps peaks below full scale)\n"
    "  --card-exact     the card's own clipped 16-bit output: no gain, no limiter\n"
    "  --info           describe each module and its length, play nothing\n"
    "  --json           with --info: one JSON object per file and line\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "\n"
    "Keys while playing: space pauses, + and - turn the level up and down by 1 dB,\n"
    "n goes on to the next file, q quits.\n"
    "\n"
    "A song ends where it would start over (a row played again in the same state),\n"
    "or where it stops (speed 0). Exit code 0, 1 if a file did not play, 2 for a\n"
    "wrong command line, 130 when interrupted.\n";

namespace {

bool ParseNumber(std::string_view text, double& value) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  return !copy.empty() && errno == 0 && *end == '\0' && std::isfinite(value);
}

bool ParseWhole(std::string_view text, uint64_t max, uint64_t& value) {
  double d = 0;
  if (!ParseNumber(text, d) || d < 0 || d > double(max) || d != std::floor(d)) return false;
  value = uint64_t(d);
  return true;
}

}  // namespace

bool ParsePlayOptions(const std::vector<std::string>& args, PlayOptions& o, std::string& error) {
  bool optionsEnd = false, gainGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (optionsEnd || (arg != "-h" && !arg.starts_with("--"))) {
      o.files.emplace_back(arg);
      continue;
    }
    if (arg == "-h") arg = "--help";
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const auto value = [&](std::string_view& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    const auto flag = [&](bool& out) {
      if (inlineValue) {
        error = std::string(name) + " takes no value";
        return false;
      }
      out = true;
      return true;
    };
    std::string_view v;
    if (name == "--wav") {
      if (!value(v)) return false;
      if (v.empty()) return error = "--wav needs a file or folder name", false;
      o.wavOut = v;
    } else if (name == "--rate") {
      uint64_t rate = 0;
      if (!value(v)) return false;
      if (!ParseWhole(v, MaxRate, rate) || rate < MinRate)
        return error = "--rate wants a whole number of hertz from 8000 to 192000, not " + std::string(v), false;
      o.rate = uint32_t(rate);
    } else if (name == "--seconds") {
      if (!value(v)) return false;
      if (!ParseNumber(v, o.seconds) || o.seconds <= 0 || o.seconds > MaxSeconds)
        return error = "--seconds wants a number above 0 and up to a million, not " + std::string(v), false;
    } else if (name == "--loops") {
      uint64_t loops = 0;
      if (!value(v)) return false;
      if (!ParseWhole(v, 1000000, loops))
        return error = "--loops wants a whole number, 0 for ever, not " + std::string(v), false;
      o.loops = unsigned(loops);
    } else if (name == "--filter") {
      if (!value(v)) return false;
      if (v == "on")
        o.filter = true;
      else if (v == "off")
        o.filter = false;
      else
        return error = "--filter is on or off, not " + std::string(v), false;
    } else if (name == "--gain") {
      if (!value(v)) return false;
      if (!ParseNumber(v, o.gainDb) || o.gainDb < MinGainDb || o.gainDb > MaxGainDb)
        return error = "--gain wants decibels from -30 to +20, not " + std::string(v), false;
      gainGiven = true;
    } else if (name == "--card-exact") {
      if (!flag(o.cardExact)) return false;
    } else if (name == "--info") {
      if (!flag(o.info)) return false;
    } else if (name == "--json") {
      if (!flag(o.json)) return false;
    } else if (name == "--help") {
      if (!flag(o.help)) return false;
    } else if (name == "--version") {
      if (!flag(o.version)) return false;
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
  }
  if (o.help || o.version) return true;
  if (o.json) o.info = true;
  if (o.files.empty()) return error = "no module to play", false;
  if (o.cardExact && gainGiven) return error = "--card-exact has no gain: it goes without --gain", false;
  if (o.info && !o.wavOut.empty()) return error = "--info plays nothing: it goes without --wav", false;
  if (!o.wavOut.empty() && o.loops == 0 && o.seconds == 0)
    return error = "--loops 0 with --wav needs --seconds, or the file would never end", false;
  return true;
}

}  // namespace host

/*
 * Turns the words of a command line into a PlayOptions, and builds the help text that describes
 * the same options. Parsing runs in two stages: a loop reads one word or option at a time, checks
 * each value alone and stores it, then a run of checks refuses combinations that contradict each
 * other. Both stages share one error string: empty means all is well so far, and a refusal fills
 * it and returns false. The combination checks come last because options may stand in any order.
 */
#include "dubla_play/play_options.h"

#include <string_view>

#include "audio/headroom.h"
#include "audio/stereo_width.h"
#include "dubla_play/play_keys.h"
#include "files/input_file.h"
#include "files/path_check.h"
#include "host/command_line.h"
#include "host/numbers.h"

namespace dubla_play {

const char* const PlayUsageLine = "usage: dubla-play [options] FILE|FOLDER|LIST|- ...\n";

namespace {

// The ranges and defaults here are written out by hand, as they are in the error messages below,
// so a change to MinRate, MaxRate, MaxJobs or a default in PlayOptions needs the same change in
// these texts. The last line is a heading: PlayHelp puts KeysHelp directly after it.
const char* const HelpOptions =
    "\n"
    "  --wav OUT        render to WAV instead of playing. OUT is a file for one\n"
    "                   input, - for standard output, or a folder (one that exists,\n"
    "                   or OUT/) that gets NAME.EXT.wav per input, numbered where\n"
    "                   names meet\n"
    "  -j, --jobs N     render N files at once into a WAV folder (default: one per\n"
    "                   core this process may use)\n"
    "  --force          replace WAV files that exist already (else they are refused)\n"
    "  --rate HZ        sample rate of the WAV, 8000 to 192000 (default 44100)\n"
    "  --seconds N      stop each song after N seconds at most\n"
    "  --loops N        play the song N times through (default 1); 0 for ever\n"
    "  --start TIME     begin each song at TIME, seconds or m:ss, as if played there\n"
    "  --start-order N  begin each song at order N (0 is the first)\n"
    "  --filter on|off  the board's analog low-pass on the output (default off)\n"
    "  --gain DB        up or down by DB decibels, -30 to +20 (default 0: about the\n"
    "                   level of other module players; a limiter keeps peaks below\n"
    "                   full scale)\n"
    "  --stereo PERCENT stereo separation: 0 mono, 100 the card's own pan (default),\n"
    "                   up to 200\n"
    "  --card-exact     the card's own clipped 16-bit output: no gain, no limiter\n"
    "  --info           describe each module and its length, play nothing\n"
    "  --json           with --info: one JSON object per file and line\n"
    "  -r, --recursive  folders: the modules in their sub-folders too\n"
    "  --shuffle        play the files in a random order\n"
    "  --repeat-list    play the list again after its last file (also --loop-all)\n"
    "  -q, --quiet      no status line, progress bar or summary: only problems\n"
    "  -v, --verbose    let the audio library say what it tries\n"
    "  -h, --help       this text\n"
    "  -V, --version    the version and build\n"
    "\n"
    "Keys while playing:\n";

const char* const HelpEnd =
    "\n"
    "A song ends where it would start over (a row played again in the same state),\n"
    "or where it stops (speed 0). Status goes to standard error. Exit code 0, 1 if\n"
    "a file did not play or could not be written, 2 for a wrong command line,\n"
    "128 + the signal when ended by one: 130 Ctrl+C, 129 a hang-up, 143 SIGTERM\n"
    "(a WAV rendered so far is kept, and said so).\n";

}  // namespace

std::string PlayHelp() {
  // The literals up to the first plus are joined at compile time; MaxInputText has to come next in
  // the chain, since two plain C strings cannot be added and the pointers after it need a string
  // on their left.
  return "Plays MOD and S3M modules through the system's own player and the emulated\n"
         "GF1 card. A folder plays the modules in it, sorted; a playlist (.m3u, .m3u8,\n"
         ".pls) its entries, from its own folder; - reads one module from standard input.\n"
         "A module may have " +
         files::MaxInputText(files::InputKind::Module) +
         " at most, and may be packed with gzip, xz, bzip2 or zstd\n"
         "(song.mod.gz): then it may unpack to as much.\n" +
         HelpOptions + KeysHelp + HelpEnd;
}

namespace {

// Short options; "-rv" is "-r -v", "-j 4" is "--jobs 4".
constexpr host::ShortOption Shorts[] = {{'h', "--help"},    {'V', "--version"},   {'q', "--quiet"},
                                        {'v', "--verbose"}, {'r', "--recursive"}, {'j', "--jobs"}};

// Seconds, or minutes and seconds as m:ss (seconds below 60); 0 is the
// start. Nullopt for anything else, or past the longest song.
std::optional<uint64_t> StartClocks(std::string_view text) {
  const size_t colon = text.find(':');
  // Without a colon the minutes count as 0, so "90" and "1:30" both come to 90 seconds.
  const std::optional<uint64_t> minutes = colon == std::string_view::npos
                                              ? std::optional<uint64_t>(0)
                                              : host::ParseWhole(text.substr(0, colon), uint64_t(MaxSeconds / 60));
  const std::optional<double> seconds =
      host::ParseDecimal(colon == std::string_view::npos ? text : text.substr(colon + 1));
  // The bound of 60 holds only after a colon: "75" is fine, "1:75" is refused. The sign is checked
  // on the seconds alone, so "2:-5" cannot pass as 1:55.
  if (!minutes || !seconds || *seconds < 0 || (colon != std::string_view::npos && *seconds >= 60)) return std::nullopt;
  const double total = double(*minutes) * 60 + *seconds;
  // Zero is a valid start, so it is answered before the conversion, which --seconds uses to turn
  // down lengths under one timer clock.
  if (total == 0) return 0;
  // The limit is applied again to the sum: "16666:59" passes the bound on minutes but makes
  // 1000019 seconds, over MaxSeconds.
  return host::SecondsToClocks(total, MaxSeconds);
}

}  // namespace

// Fields are written as options are read and are not reset first: the caller's defaults stand for
// what is not given, a repeated value option keeps its last value, files add up, and after a false
// return the options may be half filled.
bool ParsePlayOptions(const std::vector<std::string>& args, PlayOptions& o, std::string& error) {
  error.clear();
  // Whether --gain and --stereo were given is kept apart from their values, because an explicit
  // "--gain 0" equals the default and would otherwise slip past the --card-exact checks.
  bool gainGiven = false;
  bool stereoGiven = false;
  std::string secondsText;
  host::CommandLine line(args, Shorts);
  // The loop also ends when reading fails; the test of the error after it tells that from the
  // plain end of the arguments.
  while (line.Next(error)) {
    if (line.Positional()) {
      if (error = files::EmptyPathError("a module", line.Name()); !error.empty()) return false;
      o.files.emplace_back(line.Name());
      continue;
    }
    const std::string_view name = line.Name();
    // Both helpers leave the reason in the error when they fail, so the branches below just return
    // false.
    const auto value = [&](std::string_view& out) {
      const std::optional<std::string_view> given = line.Value(error);
      if (given) out = *given;
      return given.has_value();
    };
    const auto flag = [&](bool& out) {
      if (!line.Flag(error)) return false;
      out = true;
      return true;
    };
    std::string_view v;
    if (name == "--wav") {
      if (!value(v)) return false;
      // A value starting with two dashes is taken for the next option, as in "--wav --force
      // song.mod", where the name was forgotten. A single "-" passes, as it means standard output;
      // a file really named so can be given as "./--name".
      if (v.empty() || v.starts_with("--"))
        return error = "--wav needs a file or folder name" + (v.empty() ? "" : ", not " + std::string(v)), false;
      o.wavOut = v;
    } else if (name == "--rate") {
      if (!value(v)) return false;
      const std::optional<uint64_t> rate = host::ParseWhole(v, MaxRate);
      // ParseWhole is given only the upper bound, so the lower one is tested here; the cast below
      // then cannot lose anything.
      if (!rate || *rate < MinRate)
        return error = "--rate wants a whole number of hertz from 8000 to 192000, not " + std::string(v), false;
      o.rate = uint32_t(*rate);
    } else if (name == "--seconds") {
      if (!value(v)) return false;
      const std::optional<double> seconds = host::ParseDecimal(v);
      const std::optional<uint64_t> clocks = seconds ? host::SecondsToClocks(*seconds, MaxSeconds) : std::nullopt;
      if (!clocks)
        return error = "--seconds wants a number above 0 (at least a timer clock) and up to a million, not " +
                       std::string(v),
               false;
      // Both forms are kept: the clocks limit playback, the seconds serve the checks at the end,
      // where 0 can stand for "not given" because no accepted value is 0.
      o.seconds = *seconds;
      secondsText = v;
      o.maxClocks = *clocks;
    } else if (name == "--loops") {
      if (!value(v)) return false;
      const std::optional<uint64_t> loops = host::ParseWhole(v, MaxLoops);
      if (!loops) return error = "--loops wants a whole number, 0 for ever, not " + std::string(v), false;
      o.loops = unsigned(*loops);
    } else if (name == "--jobs") {
      if (!value(v)) return false;
      const std::optional<uint64_t> jobs = host::ParseWhole(v, MaxJobs);
      // Zero is refused although the field uses it for one job per core: that is had by leaving
      // the option out.
      if (!jobs || *jobs == 0)
        return error = "--jobs wants a whole number of renders at once, 1 to 1024, not " + std::string(v), false;
      o.jobs = unsigned(*jobs);
    } else if (name == "--start") {
      if (!value(v)) return false;
      const std::optional<uint64_t> clocks = StartClocks(v);
      if (!clocks) return error = "--start wants seconds or m:ss (1:30), not " + std::string(v), false;
      o.startClocks = *clocks;
    } else if (name == "--start-order") {
      if (!value(v)) return false;
      // Orders are held in a byte, hence 255. Whether the song has that order can't be known
      // before it is loaded.
      const std::optional<uint64_t> order = host::ParseWhole(v, 255);
      if (!order) return error = "--start-order wants an order from 0 to 255, not " + std::string(v), false;
      o.startOrder = int(*order);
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
      const std::optional<double> gain = host::ParseDecimal(v);
      if (!gain || *gain < audio::MinGainDb || *gain > audio::MaxGainDb)
        return error = "--gain wants decibels from -30 to +20, not " + std::string(v), false;
      o.gainDb = *gain;
      gainGiven = true;
    } else if (name == "--stereo") {
      if (!value(v)) return false;
      const std::optional<double> percent = host::ParseDecimal(v);
      if (!percent || *percent < 0 || *percent > audio::MaxStereoPercent)
        return error = "--stereo wants a percentage from 0 (mono) to 200, not " + std::string(v), false;
      o.stereoPercent = *percent;
      stereoGiven = true;
    } else if (name == "--card-exact") {
      if (!flag(o.cardExact)) return false;
    } else if (name == "--info") {
      if (!flag(o.info)) return false;
    } else if (name == "--json") {
      if (!flag(o.json)) return false;
    } else if (name == "--force") {
      if (!flag(o.force)) return false;
    } else if (name == "--recursive") {
      if (!flag(o.recursive)) return false;
    } else if (name == "--shuffle") {
      if (!flag(o.shuffle)) return false;
    } else if (name == "--repeat-list" || name == "--loop-all") {
      if (!flag(o.repeatList)) return false;
    } else if (name == "--verbose") {
      if (!flag(o.verbose)) return false;
    } else if (name == "--quiet") {
      if (!flag(o.quiet)) return false;
    } else if (name == "--help") {
      if (!flag(o.help)) return false;
    } else if (name == "--version") {
      if (!flag(o.version)) return false;
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
  }
  if (!error.empty()) return false;
  // Help and version need no file and skip the combination checks, but a bad option anywhere on
  // the line has already failed above.
  if (o.help || o.version) return true;
  // This has to precede the checks on info, so that --json alone is also refused together with
  // --wav or --repeat-list.
  if (o.json) o.info = true;
  if (o.files.empty()) return error = "no module to play", false;
  // A start of 0 is the same as none, so "--start 0 --start-order 3" is accepted.
  if (o.startOrder && o.startClocks > 0)
    return error = "--start and --start-order both say where to begin: give one", false;
  if (o.cardExact && stereoGiven)
    return error = "--card-exact is the card's own output: it goes without --stereo", false;
  if (o.cardExact && gainGiven) return error = "--card-exact has no gain: it goes without --gain", false;
  if (o.info && !o.wavOut.empty()) return error = "--info plays nothing: it goes without --wav", false;
  // At 44100 Hz, 0.00001 seconds is 0.441 of a sample and is refused, while 0.00003 is 1.323 and
  // passes. Only a WAV is held to this, as the rate is the file's.
  if (!o.wavOut.empty() && o.seconds > 0 && o.seconds * o.rate < 1)
    return error = "--seconds " + secondsText + " is shorter than one sample at " + std::to_string(o.rate) + " Hz",
           false;
  if (o.repeatList && (o.info || !o.wavOut.empty()))
    return error = "--repeat-list plays the list for ever: it goes without --wav and --info", false;
  // With a time limit, endless loops are fine: "--loops 0 --seconds 30" renders at most thirty
  // seconds.
  if (!o.wavOut.empty() && o.loops == 0 && o.seconds == 0)
    return error = "--loops 0 with --wav needs --seconds, or the file would never end", false;
  return true;
}

}  // namespace dubla_play

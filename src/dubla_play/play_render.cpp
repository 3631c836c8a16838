#include "dubla_play/play_render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/wav_writer.h"
#include "dubla/dubla.h"
#include "dubla_play/play_info.h"
#include "dubla_play/play_jobs.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_run.h"
#include "dubla_play/play_status.h"
#include "files/interrupt_signal.h"
#include "files/output_file.h"
#include "files/path_check.h"
#include "files/printable.h"
#include "machine/pc.h"
#include "system.h"

namespace dubla_play {

namespace {

namespace fs = std::filesystem;
using files::Printable;

// Frames asked of the library at a time.
constexpr size_t ReadFrames = 16384;
constexpr int MinProgressColumns = 12;
constexpr int MaxProgressColumns = 60;

bool StreamsToStdout(const std::string& out) { return out == "-" || out == "/dev/stdout"; }

// False, with the reason, when writing `out` would destroy a file: the
// input itself (through links too) or anything but a WAV, --force or not.
bool MayWrite(const std::string& file, const std::string& out, const PlayOptions& o, std::string& why) {
  std::error_code ec;
  if (out == "-" || !fs::exists(fs::symlink_status(out, ec))) return true;
  if (file != "-" && files::SameFile(file, out)) return why = "it is the input being rendered", false;
  if (why = files::ReplaceProblem(out, files::WavFile); !why.empty()) return why = "not replaced: " + why, false;
  if (!fs::is_regular_file(out, ec) || o.force) return true;
  return why = "exists already (--force replaces it)", false;
}

}  // namespace

bool Describe(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o) {
  std::string why;
  std::optional<ModuleInfo> info = AnalyseModule(bytes, o.loops, why, o.maxClocks);
  if (files::Interrupted()) throw RunInterrupted{};
  if (!info) {
    Problem(file, why);
    if (o.json) std::printf("%s\n", ErrorJson(file, why).c_str());
    return false;
  }
  // JSON escapes what it must; text goes to the terminal as it may show it.
  info->file = o.json ? file : Printable(file);
  std::printf("%s%s", o.json ? InfoJson(*info).c_str() : InfoText(*info).c_str(), o.json ? "\n" : "");
  std::fflush(stdout);
  return true;
}

bool PlanWavs(const PlayOptions& o, const std::vector<PlayInput>& inputs, std::vector<std::string>& outs,
              std::string& error) {
  std::error_code ec;
  if (StreamsToStdout(o.wavOut)) {
    if (inputs.size() > 1)
      return error = "--wav - streams one WAV: it takes one input, not " + std::to_string(inputs.size()), false;
    if (isatty(STDOUT_FILENO))
      return error = "--wav - would write sound to the terminal: send it into a pipe or file", false;
    outs = {"-"};
    return true;
  }
  const bool folder = o.wavOut.back() == '/' || fs::is_directory(o.wavOut, ec);
  if (!folder) {
    if (inputs.size() > 1)
      return error = "--wav " + Printable(o.wavOut) + " is a file, for one input; " + std::to_string(inputs.size()) +
                     " inputs need a folder (one that exists, or " + Printable(o.wavOut) + "/)",
             false;
    outs = {o.wavOut};
    return true;
  }
  std::vector<std::string> names;
  names.reserve(inputs.size());
  for (const PlayInput& input : inputs) names.push_back(input.path);
  outs = WavNamesInFolder(names, o.wavOut);
  return true;
}

bool Render(const std::string& file, const std::vector<uint8_t>& bytes, const std::string& out, const PlayOptions& o,
            Said& said) {
  std::string why;
  if (!MayWrite(file, out, o, why)) {
    said.Problem(out, why);
    return false;
  }
  dubla_module* opened = nullptr;
  char message[512];
  if (dubla_open(bytes.data(), bytes.size(), &opened, message, sizeof message) != DUBLA_OK) {
    if (files::Interrupted()) throw RunInterrupted{};
    said.Problem(file, message);
    return false;
  }
  const std::unique_ptr<dubla_module, decltype(&dubla_close)> song(opened, dubla_close);
  Configure(song.get(), o);
  const bool toFolder = fs::path(out).has_parent_path() && o.wavOut.back() == '/';
  std::error_code ec;
  if (toFolder) fs::create_directories(fs::path(out).parent_path(), ec);
  if (o.force && out != "-") files::RemoveStaleTemporaries(fs::path(out).parent_path().string());
  // The library gives the sound at the file's rate, through the board's filter where asked.
  // One render at a time leaves the other cores free: one of them writes.
  std::unique_ptr<audio::WavWriter> wav =
      audio::WavWriter::Create(out,
                               {.rate = o.rate,
                                .replace = o.force ? files::Replace::Yes : files::Replace::No,
                                .writerThread = !said.kept && UsableCores() > 1},
                               why);
  if (!wav) {
    said.Problem(file, "cannot create " + Printable(out) + ": " + why);
    return false;
  }
  const bool progress = !o.quiet && !said.kept && isatty(STDERR_FILENO);
  // The song's first pass, for the bar and for where an order begins.
  std::optional<ModuleInfo> info;
  if (progress || o.startOrder) info = AnalyseModule(bytes, o.loops, why, PlayedLimit(o));
  if (files::Interrupted()) throw RunInterrupted{};
  const double planned = info && !(o.loops == 0 && o.maxClocks == 0) ? Seconds(info->end.clocks) : 0;
  const bool utf8 = Utf8Terminal();
  const std::string name = Printable(file == "-" ? "-" : fs::path(file).filename().string());
  // A song without the start asked for leaves no file (unfinished, it never appears).
  const std::optional<uint64_t> startClocks = SeekStart(song.get(), o, info ? info->times : SongTimes{}, why);
  if (!startClocks) {
    said.Problem(file, why);
    return false;
  }
  // The library makes the frames in the file's chunk itself.
  const auto read = [&] {
    size_t room = ReadFrames;
    int16_t* at = wav->Room(room);
    const size_t n = dubla_read_s16(song.get(), int(o.rate), room, at);
    wav->Wrote(n);
    return n;
  };
  size_t made = read();
  if (EndsBeforeStart(song.get(), made, *startClocks, why)) {
    said.Problem(file, why);
    return false;
  }
  const double start = *startClocks > 0 ? Seconds(*startClocks) : 0;
  // The bar is redrawn as often as the status line is, not at every step:
  // a render runs many times faster than real time.
  std::chrono::steady_clock::time_point drawn{};
  for (; made > 0 && !files::Interrupted() && wav->Error().empty(); made = read()) {
    const auto now = std::chrono::steady_clock::now();
    if (progress && planned > 0 && now - drawn >= std::chrono::duration<double>(StatusIntervalSeconds)) {
      drawn = now;
      // Name and bar on one line short of the width; a long name gives way.
      const int width = TerminalColumns(STDERR_FILENO) - 1;
      const int barWidth = std::clamp(width - 1 - int(name.size()), MinProgressColumns, MaxProgressColumns);
      const std::string shown = name.substr(0, size_t(std::max(width - 1 - barWidth, 0)));
      const std::string bar = ProgressBar((dubla_position(song.get()) - start) / (planned - start), barWidth, utf8);
      std::fprintf(stderr, "\r%s %s", shown.c_str(), bar.c_str());
    }
  }
  if (dubla_error(song.get()) != DUBLA_OK) {
    said.Problem(file, dubla_error_message(song.get()));
    return false;
  }
  if (progress) std::fprintf(stderr, "\r\x1b[K");
  // One of several jobs cut short leaves nothing: its file is not whole.
  const bool dropped = said.kept && files::Interrupted();
  const bool written = !dropped && wav->Finish();
  const std::string length = FormatDuration(dubla_position(song.get()) - start);
  if (dropped)
    said.Problem(out, "interrupted: not kept");
  else if (!written)
    said.Problem(out, "cannot be written: " + wav->Error());
  else if (files::Interrupted())
    said.Problem(out, "interrupted: the first " + length + " kept");
  else if (out != "-" && !o.quiet)
    said.Line(Printable(out) + "  " + length);
  if (files::Interrupted()) throw RunInterrupted{};
  return written;
}

}  // namespace dubla_play

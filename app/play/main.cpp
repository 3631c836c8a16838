// dubla-play: MOD and S3M modules through the system's own player and the
// emulated card, live, into WAV files, or described.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/wav_writer.h"
#include "dubla_play/play_files.h"
#include "dubla_play/play_info.h"
#include "dubla_play/play_keys.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_options.h"
#include "dubla_play/play_status.h"
#include "files/input_file.h"
#include "files/interrupt_signal.h"
#include "files/printable.h"
#include "machine/pc.h"
#include "system.h"

#ifdef DUBLA_PLAY_LIVE
#include "host/quiet_stderr.h"
#include "live/live_audio.h"
#include "live/live_sdl.h"
#endif

namespace {

namespace fs = std::filesystem;
using dubla_play::PlayOptions;
using files::Printable;

constexpr int FailedExitCode = 1;
constexpr int InterruptedExitCode = 130;
constexpr double StatusIntervalSeconds = 0.2;
constexpr double TargetLeadSeconds = 0.12;
constexpr double SleepSeconds = 0.005;
constexpr uint64_t LiveStepClocks = machine::PitHz / 50;
constexpr uint64_t RenderStepClocks = machine::PitHz / 4;
constexpr uint64_t SeekClocks = uint64_t(dubla_play::SeekSeconds * machine::PitHz);
constexpr int DefaultColumns = 80;
constexpr int MinProgressColumns = 12;
constexpr int MaxProgressColumns = 60;
constexpr double GainStepDb = 1;

struct Interrupted {};

void Problem(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "dubla-play: %s: %s\n", Printable(file).c_str(), why.c_str());
}

// The inputs' bytes; standard input is read once and kept, so that going
// back to it plays it again.
class Inputs {
 public:
  bool Read(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    if (path == "-" && stdin_) return bytes = *stdin_, true;
    switch (files::ReadInput(path, files::InputKind::Module, bytes, why)) {
      case files::ReadResult::Ok:
        if (path == "-") stdin_ = bytes;
        return true;
      case files::ReadResult::Failed:
        why = "cannot be read: " + why;
        return false;
      case files::ReadResult::Interrupted:
        throw Interrupted{};
    }
    return false;
  }

 private:
  std::optional<std::vector<uint8_t>> stdin_;
};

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
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return DefaultColumns;
}

dubla_play::PlayLimits Limits(const PlayOptions& o) { return {.loops = o.loops, .maxClocks = o.maxClocks}; }

dubla_play::PlaySound Sound(const PlayOptions& o) { return {.cardExact = o.cardExact, .gainDb = o.gainDb}; }

// The length the song will play for, 0 when it plays for ever; costs a run
// without sound.
double PlannedSeconds(const std::vector<uint8_t>& bytes, const PlayOptions& o) {
  std::string why;
  std::optional<dubla_play::ModuleInfo> info = dubla_play::AnalyseModule(bytes, o.loops, why, o.maxClocks);
  if (files::Interrupted()) throw Interrupted{};
  if (!info || (o.loops == 0 && o.maxClocks == 0)) return 0;
  return dubla_play::Seconds(info->end.clocks);
}

// --- --info ---

bool Describe(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o) {
  std::string why;
  std::optional<dubla_play::ModuleInfo> info = dubla_play::AnalyseModule(bytes, o.loops, why, o.maxClocks);
  if (files::Interrupted()) throw Interrupted{};
  if (!info) {
    Problem(file, why);
    if (o.json) std::printf("%s\n", dubla_play::ErrorJson(file, why).c_str());
    return false;
  }
  // JSON escapes what it must; text goes to the terminal as it may show it.
  info->file = o.json ? file : Printable(file);
  std::printf("%s%s", o.json ? dubla_play::InfoJson(*info).c_str() : dubla_play::InfoText(*info).c_str(),
              o.json ? "\n" : "");
  std::fflush(stdout);
  return true;
}

// --- --wav ---

bool StreamsToStdout(const std::string& out) { return out == "-" || out == "/dev/stdout"; }

// Where each input's WAV goes; false, with the usage error, when the command
// line asks for something that cannot be done without losing a file.
bool PlanWavs(const PlayOptions& o, const std::vector<dubla_play::PlayInput>& inputs, std::vector<std::string>& outs,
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
  for (const dubla_play::PlayInput& input : inputs) names.push_back(input.path);
  outs = dubla_play::WavNamesInFolder(names, o.wavOut);
  return true;
}

// False, with the reason, when writing `out` would destroy a file.
bool MayWrite(const std::string& file, const std::string& out, const PlayOptions& o, std::string& why) {
  std::error_code ec;
  if (out == "-" || !fs::exists(fs::symlink_status(out, ec))) return true;
  if (file != "-" && fs::equivalent(file, out, ec)) return why = "it is the input being rendered", false;
  if (!fs::is_regular_file(out, ec) || o.force) return true;
  return why = "exists already (--force replaces it)", false;
}

bool Render(const std::string& file, const std::vector<uint8_t>& bytes, const std::string& out, const PlayOptions& o) {
  std::string why;
  if (!MayWrite(file, out, o, why)) {
    Problem(out, why);
    return false;
  }
  std::unique_ptr<dubla_play::ModulePlayback> song = dubla_play::ModulePlayback::Load(bytes, machine::Gf1Config{}, why);
  if (!song) {
    Problem(file, why);
    return false;
  }
  const bool toFolder = fs::path(out).has_parent_path() && o.wavOut.back() == '/';
  std::error_code ec;
  if (toFolder) fs::create_directories(fs::path(out).parent_path(), ec);
  // At the card's own rate the sound goes in as the card made it.
  const uint32_t cardRate = song->system().pc.gf1()->RateHz();
  std::unique_ptr<audio::WavWriter> wav =
      audio::WavWriter::Create(out,
                               {.rate = o.rate == cardRate ? 0 : o.rate,
                                .analogLowPass = o.filter.value_or(false),
                                .replace = o.force ? files::Replace::Yes : files::Replace::No},
                               why);
  if (!wav) {
    Problem(file, "cannot create " + Printable(out) + ": " + why);
    return false;
  }
  const bool progress = isatty(STDERR_FILENO);
  const double planned = progress ? PlannedSeconds(bytes, o) : 0;
  const bool utf8 = Utf8Terminal();
  const std::string name = Printable(file == "-" ? "-" : fs::path(file).filename().string());
  song->Start(Limits(o), wav.get(), Sound(o));
  // The bar is redrawn as often as the status line is, not at every step:
  // a render runs many times faster than real time.
  std::chrono::steady_clock::time_point drawn{};
  while (!files::Interrupted() && wav->Error().empty() && song->RunTo(song->Elapsed() + RenderStepClocks)) {
    const auto now = std::chrono::steady_clock::now();
    if (progress && planned > 0 && now - drawn >= std::chrono::duration<double>(StatusIntervalSeconds)) {
      drawn = now;
      // Name and bar on one line short of the width; a long name gives way.
      const int width = TerminalColumns(STDERR_FILENO) - 1;
      const int barWidth = std::clamp(width - 1 - int(name.size()), MinProgressColumns, MaxProgressColumns);
      const std::string shown = name.substr(0, size_t(std::max(width - 1 - barWidth, 0)));
      const std::string bar = dubla_play::ProgressBar(dubla_play::Seconds(song->Elapsed()) / planned, barWidth, utf8);
      std::fprintf(stderr, "\r%s %s", shown.c_str(), bar.c_str());
    }
  }
  song->Stop();
  if (progress) std::fprintf(stderr, "\r\x1b[K");
  const bool written = wav->Finish();
  const std::string length = dubla_play::FormatDuration(dubla_play::Seconds(song->Elapsed()));
  if (!written)
    Problem(out, "cannot be written: " + wav->Error());
  else if (files::Interrupted())
    Problem(out, "interrupted: the first " + length + " kept");
  else if (out != "-")
    std::fprintf(stderr, "%s  %s\n", Printable(out).c_str(), length.c_str());
  if (files::Interrupted()) throw Interrupted{};
  return written;
}

// --- live ---

enum class LiveEnd { Played, Next, Previous, Quit };

// Where a file stands in the run, for the status line.
struct Place {
  int file = 1;
  int files = 1;
};

#ifdef DUBLA_PLAY_LIVE
void Sleep(double seconds) {
  const auto ns = long(seconds * 1e9);
  const timespec t{ns / 1000000000, ns % 1000000000};
  nanosleep(&t, nullptr);
}

// The status on standard error while it is a terminal, redrawn in place.
class StatusDisplay {
 public:
  explicit StatusDisplay(bool shown) : shown_(shown), utf8_(Utf8Terminal()) {}

  void Header(const std::string& file, const dubla_play::ModuleInfo& info) {
    if (!shown_) return;
    std::fprintf(stderr, "%s\n  \"%s\"  %s\n", Printable(file).c_str(), info.title.c_str(),
                 dubla_play::FormatLine(info).c_str());
  }

  void Update(const dubla_play::StatusMoment& m) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::duration<double>(StatusIntervalSeconds)) return;
    last_ = now;
    Show(m);
  }

  // One column short of the width, so the terminal never wraps the line.
  void Show(const dubla_play::StatusMoment& m) {
    if (!shown_) return;
    const int width = std::max(TerminalColumns(STDERR_FILENO) - 1, 1);
    std::fprintf(stderr, "\r%s\x1b[K", dubla_play::StatusLine(m, width, utf8_).c_str());
  }

  void End() {
    if (shown_) std::fprintf(stderr, "\n");
  }

 private:
  bool shown_;
  bool utf8_;
  std::chrono::steady_clock::time_point last_{};
};

// All used channels but `channel`, or none when that is how it stands.
uint32_t Solo(uint32_t muted, int channel, int used) {
  const uint32_t all = used >= 32 ? ~0u : (1u << used) - 1;
  const uint32_t alone = all & ~(1u << channel);
  return muted == alone ? 0 : alone;
}

// One file, live, until it ends or a key moves on.
class LivePlay {
 public:
  LivePlay(const std::vector<uint8_t>& bytes, const PlayOptions& o, live::LiveAudio& audio)
      : bytes_(bytes), o_(o), audio_(audio) {}

  bool Start(std::string& why) {
    song_ = dubla_play::ModulePlayback::Load(bytes_, machine::Gf1Config{}, why);
    if (!song_) return false;
    song_->Start(Limits(o_), &audio_, Sound(o_));
    return true;
  }

  // False once the song has ended.
  bool Step() {
    const uint64_t before = song_->Elapsed();
    const bool playing = song_->RunTo(before + LiveStepClocks);
    heard_ += song_->Elapsed() - before;
    audio_.CoverTo(heard_);
    return playing;
  }

  // What a key asks of the song; false once the song has ended.
  bool Apply(const dubla_play::Key& key) {
    const int used = std::min<int>(song_->system().song.UsedChannels, dubla::MaxChannels);
    switch (key.action) {
      case dubla_play::KeyAction::Pause:
        paused_ = !paused_;
        break;
      case dubla_play::KeyAction::SeekOn:
        return song_->SkipTo(song_->Elapsed() + SeekClocks);
      case dubla_play::KeyAction::SeekBack:
        return SeekBack();
      case dubla_play::KeyAction::NextOrder:
        song_->JumpOrders(1);
        break;
      case dubla_play::KeyAction::PreviousOrder:
        song_->JumpOrders(-1);
        break;
      case dubla_play::KeyAction::Mute:
        if (key.channel < used) song_->MuteChannels(song_->MutedChannels() ^ (1u << key.channel));
        break;
      case dubla_play::KeyAction::Solo:
        if (key.channel < used) song_->MuteChannels(Solo(song_->MutedChannels(), key.channel, used));
        break;
      case dubla_play::KeyAction::UnmuteAll:
        song_->MuteChannels(0);
        break;
      case dubla_play::KeyAction::LevelUp:
      case dubla_play::KeyAction::LevelDown:
        if (song_->GainDb())
          song_->SetGainDb(*song_->GainDb() +
                           (key.action == dubla_play::KeyAction::LevelUp ? GainStepDb : -GainStepDb));
        break;
      default:
        break;
    }
    return !song_->Ended();
  }

  dubla_play::StatusMoment Moment(double planned, const Place& place) {
    const double at = std::max(0.0, dubla_play::Seconds(song_->Elapsed()) - audio_.Lead());
    dubla_play::StatusMoment m = dubla_play::TakeStatusMoment(song_->system(), at, planned);
    m.paused = paused_;
    m.gainDb = song_->GainDb();
    m.file = place.file;
    m.files = place.files;
    return m;
  }

  bool Paused() const { return paused_; }
  void Stop() { song_->Stop(); }

 private:
  // The song played again from its start, unheard, to ten seconds before
  // what is being heard: the same state as when it was there.
  bool SeekBack() {
    const double heardAt = std::max(0.0, dubla_play::Seconds(song_->Elapsed()) - audio_.Lead());
    const auto target = uint64_t(std::max(0.0, heardAt - dubla_play::SeekSeconds) * machine::PitHz);
    const uint32_t muted = song_->MutedChannels();
    const std::optional<double> gain = song_->GainDb();
    std::string why;
    std::unique_ptr<dubla_play::ModulePlayback> again =
        dubla_play::ModulePlayback::Load(bytes_, machine::Gf1Config{}, why);
    if (!again) return !song_->Ended();
    song_->Stop();
    song_ = std::move(again);
    song_->Start(Limits(o_), &audio_, Sound(o_));
    song_->MuteChannels(muted);
    if (gain) song_->SetGainDb(*gain);
    return song_->SkipTo(target);
  }

  const std::vector<uint8_t>& bytes_;
  const PlayOptions& o_;
  live::LiveAudio& audio_;
  std::unique_ptr<dubla_play::ModulePlayback> song_;
  uint64_t heard_ = 0;  // virtual time of the sound given to the device
  bool paused_ = false;
};

std::optional<LiveEnd> FileKey(const dubla_play::Key& key) {
  switch (key.action) {
    case dubla_play::KeyAction::Quit:
      return LiveEnd::Quit;
    case dubla_play::KeyAction::NextFile:
      return LiveEnd::Next;
    case dubla_play::KeyAction::PreviousFile:
      return LiveEnd::Previous;
    default:
      return std::nullopt;
  }
}

bool PlayLive(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o,
              dubla_play::TerminalKeys& keys, const Place& place, LiveEnd& end) {
  std::string why;
  std::optional<dubla_play::ModuleInfo> info = dubla_play::AnalyseModule(bytes, o.loops, why, o.maxClocks);
  if (files::Interrupted()) throw Interrupted{};
  if (!info) {
    Problem(file, why);
    return false;
  }
  std::unique_ptr<live::LiveAudio> audio;
  {
    host::QuietStderr quiet(!o.verbose && !std::getenv("DUBLA_DEBUG"));
    // SDL is loaded for the first song played, not at the start: renders,
    // the most common run, start faster without it.
    if (const live::LiveSdl* sdl = live::LoadLiveSdl(why)) {
      // Ctrl+C is ours: it ends the song and the program.
      sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      audio = live::LiveAudio::Open(*sdl, why, o.filter.value_or(false));
    }
  }
  if (!audio) {
    Problem(file, "no audio device (" + why + "); --wav renders to a file instead");
    return false;
  }
  LivePlay play(bytes, o, *audio);
  if (!play.Start(why)) {
    Problem(file, why);
    return false;
  }
  const double planned = o.loops == 0 && o.maxClocks == 0 ? 0 : dubla_play::Seconds(info->end.clocks);
  StatusDisplay status(isatty(STDERR_FILENO));
  status.Header(file, *info);
  end = LiveEnd::Played;
  bool moved = false;  // a key ended the file
  for (bool playing = true; playing && !files::Interrupted() && !moved;) {
    for (const dubla_play::Key& key : keys.Read()) {
      if (std::optional<LiveEnd> to = FileKey(key)) {
        end = *to;
        moved = true;
        break;
      }
      playing = play.Apply(key) && playing;
      status.Show(play.Moment(planned, place));
    }
    if (moved || !playing) break;
    if (play.Paused() || audio->Lead() > TargetLeadSeconds) {
      Sleep(SleepSeconds);
      status.Update(play.Moment(planned, place));
      continue;
    }
    playing = play.Step();
  }
  // What is queued still plays out.
  if (!moved) audio->Drain();
  const auto heardBy = std::chrono::steady_clock::now() + std::chrono::duration<double>(audio->Lead());
  while (!moved && !files::Interrupted() && std::chrono::steady_clock::now() < heardBy) {
    Sleep(SleepSeconds);
    status.Update(play.Moment(planned, place));
  }
  status.Show(play.Moment(planned, place));
  status.End();
  play.Stop();
  if (files::Interrupted()) throw Interrupted{};
  return true;
}
#else
bool PlayLive(const std::string& file, const std::vector<uint8_t>&, const PlayOptions&, dubla_play::TerminalKeys&,
              const Place&, LiveEnd&) {
  Problem(file, "this dubla-play was built without SDL2, so it cannot play live; --wav renders to a file");
  return false;
}
#endif

// --- the run ---

std::vector<dubla_play::PlayInput> Playlist(const PlayOptions& o) {
  std::vector<dubla_play::PlayInput> inputs = dubla_play::ExpandInputs(o.files, o.recursive);
  if (o.shuffle) std::shuffle(inputs.begin(), inputs.end(), std::mt19937(std::random_device{}()));
  return inputs;
}

// One file read and played, rendered or described; false if it failed.
// The loads catch the run-time's fatal errors; one in playback ends only this file.
template <typename Play>
bool OneFile(Inputs& reader, const dubla_play::PlayInput& input, const PlayOptions& o, Play play) {
  if (files::Interrupted()) throw Interrupted{};
  std::vector<uint8_t> bytes;
  std::string why = input.problem;
  if (why.empty()) reader.Read(input.path, bytes, why);
  if (!why.empty()) {
    Problem(input.path, why);
    if (o.json) std::printf("%s\n", dubla_play::ErrorJson(input.path, why).c_str());
    return false;
  }
  try {
    return play(bytes);
  } catch (const dubla::ProgramExit& exit) {
    Problem(input.path, "stopped by run-time error " + std::to_string(exit.code));
    return false;
  }
}

int Run(const PlayOptions& o) {
  const std::vector<dubla_play::PlayInput> inputs = Playlist(o);
  Inputs reader;
  bool allPlayed = true;
  if (!o.wavOut.empty()) {
    std::vector<std::string> outs;
    std::string error;
    if (!PlanWavs(o, inputs, outs, error)) {
      std::fprintf(stderr, "dubla-play: %s\n%s(--help lists the options)\n", error.c_str(), dubla_play::PlayUsageLine);
      return dubla_play::UsageExitCode;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
      allPlayed =
          OneFile(reader, inputs[i], o, [&](const auto& bytes) { return Render(inputs[i].path, bytes, outs[i], o); }) &&
          allPlayed;
  } else if (o.info) {
    for (const dubla_play::PlayInput& input : inputs)
      allPlayed =
          OneFile(reader, input, o, [&](const auto& bytes) { return Describe(input.path, bytes, o); }) && allPlayed;
  } else {
    // Keys come from a terminal on standard input, unless a module does.
    const bool stdinModule = std::any_of(inputs.begin(), inputs.end(), [](const auto& in) { return in.path == "-"; });
    dubla_play::TerminalKeys keys(stdinModule ? -1 : STDIN_FILENO);
    const int count = int(inputs.size());
    for (int i = 0; i < count;) {
      LiveEnd end = LiveEnd::Next;
      const Place place{i + 1, count};
      allPlayed =
          OneFile(reader, inputs[size_t(i)], o,
                  [&](const auto& bytes) { return PlayLive(inputs[size_t(i)].path, bytes, o, keys, place, end); }) &&
          allPlayed;
      if (end == LiveEnd::Quit) break;
      i = end == LiveEnd::Previous ? std::max(i - 1, 0) : i + 1;
    }
  }
  return allPlayed ? 0 : FailedExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  PlayOptions options;
  std::string error;
  if (!dubla_play::ParsePlayOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "dubla-play: %s\n%s(--help lists the options)\n", error.c_str(), dubla_play::PlayUsageLine);
    return dubla_play::UsageExitCode;
  }
  if (options.help) {
    std::printf("%s%s", dubla_play::PlayUsageLine, dubla_play::PlayHelp().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("dubla-play %s\n", DUBLA_VERSION);
    return 0;
  }
  files::CatchInterrupts();
  int code = 0;
  // Whatever ends the run, the terminal is put back on the way out of Run.
  try {
    code = Run(options);
  } catch (const Interrupted&) {
    code = InterruptedExitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dubla-play: %s\n", e.what());
    code = FailedExitCode;
  }
#ifdef DUBLA_PLAY_LIVE
  if (const live::LiveSdl* sdl = live::LoadedLiveSdl()) sdl->Quit();
#endif
  return code;
}

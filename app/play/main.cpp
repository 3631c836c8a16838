// dubla-play: MOD and S3M modules through the system's own player and the
// emulated card, live, into WAV files, or described.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/interrupt_signal.h"
#include "host/play_info.h"
#include "host/play_module.h"
#include "host/play_options.h"
#include "host/play_status.h"
#include "host/wav_writer.h"
#include "machine/pc.h"
#include "system.h"

#ifdef DUBLA_PLAY_LIVE
#include <SDL.h>

#include "host/live_audio.h"
#endif

namespace {

namespace fs = std::filesystem;
using host::PlayOptions;

constexpr int FailedExitCode = 1;
constexpr int InterruptedExitCode = 130;
constexpr double StatusIntervalSeconds = 0.2;
constexpr double TargetLeadSeconds = 0.12;
constexpr double SleepSeconds = 0.005;
constexpr uint64_t LiveStepClocks = machine::PitHz / 50;
constexpr uint64_t RenderStepClocks = machine::PitHz / 4;
constexpr int DefaultColumns = 80;
constexpr double GainStepDb = 1;

struct Interrupted {};

void Problem(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "dubla-play: %s: %s\n", file.c_str(), why.c_str());
}

bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    why = "cannot be read: it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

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

host::PlayLimits Limits(const PlayOptions& o) {
  return {.loops = o.loops, .maxClocks = uint64_t(o.seconds * double(machine::PitHz))};
}

host::PlaySound Sound(const PlayOptions& o) { return {.cardExact = o.cardExact, .gainDb = o.gainDb}; }

// The length the song will play for: the end rule's, or the time limit.
double PlannedSeconds(const host::ModuleInfo& info, const PlayOptions& o) {
  if (o.loops == 0) return o.seconds;
  const double song = host::Seconds(info.end.clocks);
  return o.seconds > 0 ? std::min(song, o.seconds) : song;
}

// --- --info ---

bool Describe(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o) {
  std::string why;
  std::optional<host::ModuleInfo> info = host::AnalyseModule(bytes, o.loops, why);
  if (!info) {
    Problem(file, why);
    if (o.json) std::printf("%s\n", host::ErrorJson(file, why).c_str());
    return false;
  }
  info->file = file;
  std::printf("%s%s", o.json ? host::InfoJson(*info).c_str() : host::InfoText(*info).c_str(), o.json ? "\n" : "");
  std::fflush(stdout);
  return true;
}

// --- --wav ---

fs::path WavPath(const PlayOptions& o, const std::string& file) {
  const fs::path out = o.wavOut;
  std::error_code ec;
  const bool folder = o.files.size() > 1 || fs::is_directory(out, ec) || o.wavOut.back() == '/';
  if (!folder) return out;
  return out / fs::path(file).filename().replace_extension(".wav");
}

bool Render(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o) {
  std::string why;
  std::unique_ptr<host::ModulePlayback> song = host::ModulePlayback::Load(bytes, machine::Gf1Config{}, why);
  if (!song) {
    Problem(file, why);
    return false;
  }
  const fs::path path = WavPath(o, file);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // At the card's own rate the sound goes in as the card made it.
  const uint32_t cardRate = song->system().pc.gf1()->RateHz();
  std::unique_ptr<host::WavWriter> wav;
  try {
    wav = std::make_unique<host::WavWriter>(path.string(), host::WavOptions{.rate = o.rate == cardRate ? 0 : o.rate,
                                                                            .analogLowPass = o.filter.value_or(false)});
  } catch (const std::runtime_error& e) {
    Problem(file, e.what());
    return false;
  }
  // The bar needs the length, which costs a run without sound.
  const bool progress = isatty(STDERR_FILENO);
  double planned = 0;
  if (progress) {
    if (std::optional<host::ModuleInfo> info = host::AnalyseModule(bytes, o.loops, why))
      planned = PlannedSeconds(*info, o);
  }
  const bool utf8 = Utf8Terminal();
  const std::string name = fs::path(file).filename().string();
  song->Start(Limits(o), wav.get(), Sound(o));
  while (!host::Interrupted() && song->RunTo(song->Elapsed() + RenderStepClocks)) {
    if (progress && planned > 0) {
      const std::string bar =
          host::ProgressBar(host::Seconds(song->Elapsed()) / planned,
                            std::min(TerminalColumns(STDERR_FILENO) - 2 - int(name.size()), 60), utf8);
      std::fprintf(stderr, "\r%s %s", name.c_str(), bar.c_str());
    }
  }
  song->Stop();
  if (progress) std::fprintf(stderr, "\r\x1b[K");
  const bool written = wav->Finish();
  if (!written) Problem(path.string(), "cannot be written completely");
  if (host::Interrupted()) throw Interrupted{};
  return written;
}

// --- live ---

#ifdef DUBLA_PLAY_LIVE
void Sleep(double seconds) {
  const auto ns = long(seconds * 1e9);
  const timespec t{ns / 1000000000, ns % 1000000000};
  nanosleep(&t, nullptr);
}

class StatusDisplay {
 public:
  explicit StatusDisplay(bool shown) : shown_(shown), utf8_(Utf8Terminal()) {}

  void Header(const host::ModuleInfo& info) {
    if (!shown_) return;
    std::printf("%s\n  \"%s\"  %s\n", info.file.c_str(), info.title.c_str(), host::FormatLine(info).c_str());
    std::fflush(stdout);
  }

  void Update(const host::StatusMoment& m) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::duration<double>(StatusIntervalSeconds)) return;
    last_ = now;
    Show(m);
  }

  void Show(const host::StatusMoment& m) {
    if (!shown_) return;
    std::printf("\r%s\x1b[K", host::StatusLine(m, TerminalColumns(STDOUT_FILENO) - 1, utf8_).c_str());
    std::fflush(stdout);
  }

  void End() {
    if (!shown_) return;
    std::printf("\n");
    std::fflush(stdout);
  }

 private:
  bool shown_;
  bool utf8_;
  std::chrono::steady_clock::time_point last_{};
};

// Keys on the terminal, read without waiting and without echo; Ctrl+C
// still interrupts. The terminal is put back as it was.
class Keys {
 public:
  Keys() : active_(isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios raw = saved_;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~Keys() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  // The next key pressed, or 0.
  char Read() {
    char c = 0;
    return active_ && read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
  }

 private:
  termios saved_{};
  bool active_;
};

enum class LiveEnd { Played, Next, Quit };

bool PlayLive(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o, Keys& keys,
              bool& quit) {
  std::string why;
  std::optional<host::ModuleInfo> info = host::AnalyseModule(bytes, o.loops, why);
  if (!info) {
    Problem(file, why);
    return false;
  }
  info->file = file;
  std::unique_ptr<host::ModulePlayback> song = host::ModulePlayback::Load(bytes, machine::Gf1Config{}, why);
  if (!song) {
    Problem(file, why);
    return false;
  }
  std::unique_ptr<host::LiveAudio> audio = host::LiveAudio::Open(why, o.filter.value_or(false));
  if (!audio) {
    Problem(file, "no audio device (" + why + "); --wav renders to a file instead");
    return false;
  }
  const double planned = PlannedSeconds(*info, o);
  StatusDisplay status(isatty(STDOUT_FILENO));
  status.Header(*info);
  song->Start(Limits(o), audio.get(), Sound(o));
  bool paused = false;
  const auto moment = [&] {
    host::StatusMoment m =
        host::TakeStatusMoment(song->system(), std::max(0.0, host::Seconds(song->Elapsed()) - audio->Lead()), planned);
    m.paused = paused;
    m.gainDb = song->GainDb();
    return m;
  };
  LiveEnd end = LiveEnd::Played;
  for (bool playing = true; playing && !host::Interrupted();) {
    const char key = keys.Read();
    if (key == 'q' || key == 'Q') end = LiveEnd::Quit;
    if (key == 'n' || key == 'N') end = LiveEnd::Next;
    if (end != LiveEnd::Played) break;
    if (key == ' ') paused = !paused;
    if ((key == '+' || key == '-') && song->GainDb())
      song->SetGainDb(*song->GainDb() + (key == '+' ? GainStepDb : -GainStepDb));
    if (paused || audio->Lead() > TargetLeadSeconds) {
      Sleep(SleepSeconds);
      status.Update(moment());
      continue;
    }
    playing = song->RunTo(song->Elapsed() + LiveStepClocks);
    audio->CoverTo(song->Elapsed());
  }
  // What is queued still plays out.
  if (end == LiveEnd::Played) audio->Drain();
  const auto heardBy = std::chrono::steady_clock::now() + std::chrono::duration<double>(audio->Lead());
  while (end == LiveEnd::Played && !host::Interrupted() && std::chrono::steady_clock::now() < heardBy) {
    Sleep(SleepSeconds);
    status.Update(moment());
  }
  status.Show(moment());
  status.End();
  song->Stop();
  if (host::Interrupted()) throw Interrupted{};
  quit = end == LiveEnd::Quit;
  return true;
}
#else
class Keys {};

bool PlayLive(const std::string& file, const std::vector<uint8_t>&, const PlayOptions&, Keys&, bool&) {
  Problem(file, "this dubla-play was built without SDL2, so it cannot play live; --wav renders to a file");
  return false;
}
#endif

int Run(const PlayOptions& o) {
  bool allPlayed = true, quit = false;
  Keys keys;
  for (const std::string& file : o.files) {
    if (quit) break;
    std::vector<uint8_t> bytes;
    std::string why;
    bool played = false;
    if (!ReadModuleFile(file, bytes, why)) {
      Problem(file, why);
      if (o.json) std::printf("%s\n", host::ErrorJson(file, why).c_str());
      allPlayed = false;
      continue;
    }
    // The loads catch the run-time's fatal errors; one in playback ends only this file.
    try {
      if (o.info)
        played = Describe(file, bytes, o);
      else if (!o.wavOut.empty())
        played = Render(file, bytes, o);
      else
        played = PlayLive(file, bytes, o, keys, quit);
    } catch (const dubla::ProgramExit& exit) {
      Problem(file, "stopped by run-time error " + std::to_string(exit.code));
    }
    allPlayed = allPlayed && played;
  }
  return allPlayed ? 0 : FailedExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  PlayOptions options;
  std::string error;
  if (!host::ParsePlayOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "dubla-play: %s\n%s(--help lists the options)\n", error.c_str(), host::PlayUsageLine);
    return host::UsageExitCode;
  }
  if (options.help) {
    std::printf("%s%s", host::PlayUsageLine, host::PlayHelp);
    return 0;
  }
  if (options.version) {
    std::printf("dubla-play %s\n", DUBLA_VERSION);
    return 0;
  }
  host::CatchInterrupts();
#ifdef DUBLA_PLAY_LIVE
  // Ctrl+C is ours: it ends the song and the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#endif
  int code = 0;
  try {
    code = Run(options);
  } catch (const Interrupted&) {
    code = InterruptedExitCode;
  }
#ifdef DUBLA_PLAY_LIVE
  SDL_Quit();
#endif
  return code;
}

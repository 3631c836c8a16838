// dubla: the show, live. The emulated PC's picture in a window, its card's
// sound on the audio device, paced by what the device plays.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_info.h"
#include "files/interrupt_signal.h"
#include "files/printable.h"
#include "font/font.h"
#include "host/command_line.h"
#include "host/console_capture.h"
#include "host/data_path.h"
#include "host/quiet_stderr.h"
#include "host/show_runner.h"
#include "live/live_audio.h"
#include "live/live_pacer.h"
#include "live/live_sdl.h"
#include "live/live_settings.h"
#include "live/live_window.h"
#include "machine/pc.h"
#include "platform/exit_codes.h"
#include "record/screenshot.h"
#include "system.h"

namespace {

// Events are looked at no more often than this while pacing: at every
// other scan-out, soon enough for a key or the close button.
constexpr std::chrono::milliseconds EventInterval{20};
constexpr double FramePeriodSeconds = 1 / machine::ScanOutHz;
// While paused, events are waited for this long at a time.
constexpr int PausedWaitMs = 50;

constexpr const char* Help =
    "Runs the show live: the emulated PC's screen in a window, its sound card on\n"
    "the audio device, its text on the terminal.\n"
    "\n"
    "  --data FILE     the data file (default: dubla.dat in the current folder,\n"
    "                  else the installed one)\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version and build\n"
    "\n"
    "Keys: Esc or Ctrl+Q ends the show (as closing the window does), Pause or\n"
    "Alt+P pauses, F12 saves a screenshot (dubla-NNN.png in the current folder),\n"
    "Alt+Enter or F11 toggles fullscreen. Ctrl+C on the terminal ends it too.\n"
    "Environment: DUBLA_WINDOW, DUBLA_SCALE, DUBLA_FULLSCREEN, DUBLA_AUDIO,\n"
    "DUBLA_FILTER, DUBLA_LATENCY_MS, DUBLA_LINGER, DUBLA_PRESENT_LOG (see dubla(1)).\n"
    "\n"
    "Exit codes: the show's own (0 after the credits, 1 after \"Load error!\",\n"
    "203 out of memory); 1 no display; 2 usage error; 130 ended by the user.\n";

// Without a display server SDL would fall back to drawing off screen; only a
// real display (X11, Wayland or the console's KMS) will do.
void ChooseVideoDriver() {
  if (std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "kmsdrm");
}

std::unique_ptr<live::LiveWindow> OpenWindow(const live::LiveSettings& settings, const std::string& title,
                                             std::string& why) {
  ChooseVideoDriver();
  std::unique_ptr<live::LiveWindow> window;
  {
    host::QuietStderr quiet(true);
    window = live::LiveWindow::Open(settings, title, why);
  }
  const std::string_view driver = window ? SDL_GetCurrentVideoDriver() : "";
  if (window && !std::getenv("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy")) {
    window.reset();
    why = "only an off-screen video driver";
  }
  return window;
}

double MonotonicMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The pacer's host: the audio device's clock (the monotonic clock without
// one), the window, and the user's ways of ending the show.
class LiveHost : public live::PacerHost {
 public:
  LiveHost(machine::Pc& pc, live::LiveWindow& window, live::LiveAudio* audio, std::FILE* log)
      : pc_(pc), window_(window), audio_(audio), log_(log) {}

  double Lead(uint64_t now) override {
    if (!audio_) return clock_.Lead(now);
    if (machine::Gf1* card = pc_.gf1()) card->RenderTo(now);
    audio_->CoverTo(now);
    return audio_->Lead();
  }

  double Seconds() override {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

  // To a deadline, so the time spent showing a picture is not slept on top.
  // Ctrl+C cuts it short.
  void SleepUntil(double seconds) override {
    const double whole = std::floor(seconds);
    const timespec t{time_t(whole), long((seconds - whole) * 1e9)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }

  void Present(const live::LiveFrame& frame, uint64_t heard) override {
    frame.vga.Render(frame.text, picture_);
    window_.Show(picture_);
    if (log_)
      std::fprintf(log_, "%.1f\t%.1f\t%.1f\t%.1f\n", MonotonicMs(), machine::ClocksToSeconds(frame.time) * 1000,
                   machine::ClocksToSeconds(heard) * 1000, machine::ClocksToSeconds(pc_.Now() - heard) * 1000);
  }

  bool QuitRequested() override {
    if (files::Interrupted()) return true;
    const auto t = std::chrono::steady_clock::now();
    if (t - lastEvents_ < EventInterval) return false;
    lastEvents_ = t;
    const live::WindowEvents events = window_.Poll();
    if (events.screenshot) Screenshot();
    if (events.pause && !events.closed) return PausedUntilResumed();
    return events.closed;
  }

 private:
  // Virtual time stands still (the pacer waits in here) and so does the
  // sound. True if the user ends the show meanwhile.
  bool PausedUntilResumed() {
    if (audio_) audio_->Pause(true);
    window_.ShowPaused(true);
    bool quit = false;
    for (;;) {
      const live::WindowEvents events = window_.Poll(PausedWaitMs);
      if (events.screenshot) Screenshot();
      quit = events.closed || files::Interrupted();
      if (quit || events.pause) break;
    }
    window_.ShowPaused(false);
    if (audio_) audio_->Pause(false);
    return quit;
  }

  void Screenshot() {
    std::string error;
    const std::string name = record::SaveScreenshot(".", window_.ShownRgb(), error);
    if (name.empty())
      std::fprintf(stderr, "dubla: no screenshot: %s\n", error.c_str());
    else
      std::fprintf(stderr, "dubla: screenshot %s\n", name.c_str());
  }

  machine::Pc& pc_;
  live::LiveWindow& window_;
  live::LiveAudio* audio_;
  std::FILE* log_;
  live::HostClock clock_;
  machine::Picture picture_;
  std::chrono::steady_clock::time_point lastEvents_;
};

struct LogFile {
  std::FILE* f = nullptr;
  ~LogFile() {
    if (f) std::fclose(f);
  }
  // False, said on standard error, once the log could not be opened or written.
  bool Written(const std::string& path) const {
    if (f && std::fflush(f) == 0 && !std::ferror(f)) return true;
    std::fprintf(stderr, "dubla: DUBLA_PRESENT_LOG %s: cannot write: %s\n", files::Printable(path).c_str(),
                 std::strerror(errno ? errno : EIO));
    return false;
  }
};

struct Options {
  std::string data;  // --data, empty when not given
};

constexpr const char* Usage = "usage: dubla [--data FILE]\n";

// False, having said why, for a usage error; `exit` set for --help and --version.
bool ParseOptions(int argc, char** argv, Options& options, bool& exit) {
  constexpr host::ShortOption Shorts[] = {{'h', "--help"}, {'V', "--version"}};
  exit = false;
  host::CommandLine line({argv + 1, argv + argc}, Shorts);
  std::string error;
  while (line.Next(error)) {
    const std::string_view arg = line.Name();
    if (line.Positional()) {
      error = "takes no file names, only options: " + std::string(arg);
    } else if (arg == "--help" && line.Flag(error)) {
      std::printf("%s%s", Usage, Help);
      exit = true;
    } else if (arg == "--version" && line.Flag(error)) {
      build::PrintVersion("dubla");
      exit = true;
    } else if (arg == "--data") {
      if (const std::optional<std::string_view> data = line.Value(error)) options.data = *data;
    } else if (error.empty()) {
      error = "unknown option " + std::string(arg);
    }
    if (exit || !error.empty()) break;
  }
  if (!error.empty()) host::UsageError("dubla", Usage, error);
  return error.empty();
}

int RunLive(int argc, char** argv) {
  Options options;
  bool exitNow = false;
  if (!ParseOptions(argc, argv, options, exitNow)) return dubla::ExitUsage;
  if (exitNow) return 0;
  const host::DataChoice data = host::ChooseDataFile(options.data, host::ExecutablePath());
  if (!data.error.empty()) {
    std::fprintf(stderr, "dubla: %s\n", data.error.c_str());
    return dubla::ExitUsage;
  }
  if (data.path.empty()) std::fprintf(stderr, "dubla: %s\n", host::NotFoundLine(data).c_str());
  if (!data.warning.empty()) std::fprintf(stderr, "dubla: %s\n", files::Printable(data.warning).c_str());
  live::LiveSettings settings;
  std::string problem;
  if (!live::ReadLiveSettings(std::getenv, settings, problem)) {
    std::fprintf(stderr, "dubla: %s\n", problem.c_str());
    return dubla::ExitUsage;
  }
  files::CatchInterrupts();
  // Ctrl+C is ours: it ends the show at once with its own exit code.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const std::string title =
      "dubla \u2014 " +
      (data.path.empty() ? std::string("dubla.dat") : std::filesystem::path(data.path).filename().string());
  std::unique_ptr<live::LiveWindow> window = OpenWindow(settings, title, problem);
  if (!window) {
    std::fprintf(stderr, "dubla: no display (%s); dubla-record plays the show into files instead\n", problem.c_str());
    return dubla::ExitFailed;
  }

  host::ShowOptions show;
  show.dataPath = data.RunnerPath();
  host::ShowRunner runner(show);
  dubla::System& system = runner.system();
  system.pc.vga().SetFont(font::VgaFont.data());
  host::ConsoleCapture console(stdout);
  system.pc.text().SetConsoleSink(&console);

  std::unique_ptr<live::LiveAudio> audio;
  if (settings.audio && system.pc.gf1()) {
    {
      host::QuietStderr quiet(true);
      audio = live::LiveAudio::Open(live::LinkedLiveSdl(), problem, settings.analogLowPass);
    }
    if (audio)
      system.pc.gf1()->SetAudioSink(audio.get());
    else
      std::fprintf(stderr, "dubla: no audio device (%s); the show runs silent\n", problem.c_str());
  }

  // Whoever asks for the frame log measures with it: one that cannot be
  // written ends the run, before the show starts or when it fails.
  LogFile log;
  if (!settings.presentLog.empty()) {
    errno = 0;
    if ((log.f = std::fopen(settings.presentLog.c_str(), "w"))) {
      std::setvbuf(log.f, nullptr, _IOLBF, 0);  // a line each, so whoever measures can follow along
      std::fprintf(log.f, "host_ms\tframe_ms\theard_ms\tlead_ms\n");
    }
    if (!log.Written(settings.presentLog)) return dubla::ExitFailed;
  }

  LiveHost liveHost(system.pc, *window, audio.get(), log.f);
  live::LivePacer pacer(liveHost, settings.latencyMs / 1000.0 - FramePeriodSeconds / 2);
  runner.SetFrameSink(&pacer);
  const host::ShowOutcome outcome = runner.Run();
  if (log.f && audio)
    std::fprintf(log.f, "# underruns %llu rate %u buffer %u\n", (unsigned long long)audio->Underruns(),
                 audio->DeviceRate(), audio->DeviceBufferFrames());
  if (log.f && !log.Written(settings.presentLog)) return dubla::ExitFailed;
  if (liveHost.QuitRequested()) return files::InterruptExitCode();
  if (audio) {
    liveHost.Lead(system.pc.Now());
    audio->Drain();
  }
  pacer.Finish(system.pc.vga(), system.pc.text(), system.pc.Now(), settings.lingerSeconds);
  return outcome.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 1;
  try {
    code = RunLive(argc, argv);
  } catch (const std::exception& e) {  // the data file failing as it is read
    std::fprintf(stderr, "dubla: %s\n", e.what());
    if (files::Interrupted()) code = files::InterruptExitCode();  // a signal while it was read
  }
  SDL_Quit();
  return code;
}

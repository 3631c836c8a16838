// dubla-record: the show on virtual time, as fast as the host allows, into
// console text, a timeline, frames and (with ffmpeg) a video.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "audio/wav_writer.h"
#include "build_info.h"
#include "files/folder_lock.h"
#include "files/input_file.h"
#include "files/interrupt_signal.h"
#include "files/output_file.h"
#include "files/path_check.h"
#include "files/printable.h"
#include "font/font.h"
#include "host/command_line.h"
#include "host/console_capture.h"
#include "host/data_path.h"
#include "host/numbers.h"
#include "host/show_runner.h"
#include "machine/pc.h"
#include "platform/exit_codes.h"
#include "record/frame_recorder.h"
#include "record/recording_folder.h"
#include "record/timeline.h"
#include "system.h"

namespace {

namespace fs = std::filesystem;

// A module that never reaches the show's cues would record for ever.
constexpr double DefaultMaxSeconds = 3600;

// Options starts from this value, so the limit holds unless --max-seconds replaces it; giving 0
// there removes the limit.
host::ShowOptions DefaultShow() {
  host::ShowOptions show;
  show.maxSeconds = DefaultMaxSeconds;
  return show;
}

struct Options {
  host::ShowOptions show = DefaultShow();
  std::string outDir = "dubla-recording";
  record::FrameChoice frames = record::FrameChoice::Changed;
  bool video = false;
  bool force = false;
  bool quiet = false;  // no progress bar, no summary line
};

constexpr const char* Usage =
    "usage: dubla-record [--data FILE] [--out DIR] [--force] [--max-seconds S]\n"
    "                    [--frames none|changed|all] [--video] [--no-card]\n"
    "                    [--heap-limit BYTES] [-q]\n";

constexpr const char* Help =
    "Runs the show on virtual time, as fast as the host allows, and records it\n"
    "into DIR: console.txt, audio.wav, timeline.tsv, frames/NNNNNNNNN.png and,\n"
    "with --video, show.mp4.\n"
    "\n"
    "  --data FILE         the data file (default: dubla.dat in the current\n"
    "                      folder, else the installed one), at most 16 MiB\n"
    "  --out DIR           the output folder (default: dubla-recording)\n"
    "  --force             replace an earlier recording in DIR (else refused)\n"
    "  --max-seconds S     stop after S seconds of virtual time (default 3600;\n"
    "                      0: none)\n"
    "  --frames WHICH      PNG frames: changed (default), all or none\n"
    "  --video             also show.mp4 with the sound, through ffmpeg\n"
    "  --no-card           a PC without the sound card\n"
    "  --heap-limit BYTES  a PC with that much free memory, a whole number\n"
    "                      (default 0: no limit)\n"
    "  -q, --quiet         no progress bar and no summary line\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version and build\n"
    "\n"
    "Exit codes: the show's own (0 after the credits, 1 after \"Load error!\",\n"
    "203 out of memory); 1 an output could not be written; 2 usage error;\n"
    "124 stopped at --max-seconds; 128 + the signal when ended by one (130\n"
    "Ctrl+C, 129 a hang-up, 143 SIGTERM; the files hold the run so far);\n"
    "141 standard output closed.\n";

// A command line that does not parse: the message and the usage.
[[noreturn]] void Fail(const std::string& message) { std::exit(host::UsageError("dubla-record", Usage, message)); }

// One that parses but names what cannot be used: the message alone.
[[noreturn]] void Refuse(const std::string& message) {
  std::fprintf(stderr, "dubla-record: %s\n", files::Printable(message).c_str());
  std::exit(dubla::ExitUsage);
}

[[noreturn]] void FailFile(const std::string& message) {
  std::fprintf(stderr, "dubla-record: %s\n", files::Printable(message).c_str());
  std::exit(dubla::ExitFailed);
}

// 0 for none, else a limit of at least one timer clock.
double ParseSeconds(std::string_view option, const char* text) {
  const std::optional<double> value = host::ParseDecimal(text);
  // Zero is accepted before the conversion, because it means no limit and not a length. Any other
  // number must convert to timer clocks within MaxShowSeconds.
  if (value && (*value == 0 || host::SecondsToClocks(*value, host::MaxShowSeconds))) return *value;
  // A positive number below 1 that did not convert can only be too short, so it gets its own
  // message; 0.0000001 ends here, while 20000000 or plain text gets the general one below.
  if (value && *value > 0 && *value < 1)
    Fail(std::string(option) + " " + text + " is shorter than one tick of the timer; 0 means no limit");
  Fail(std::string(option) + " wants 0 (no limit) or a number of seconds up to 1e7, not " + text);
}

uint64_t ParseBytes(std::string_view option, const char* text) {
  const std::optional<uint64_t> value = host::ParseWhole(text);
  if (!value) Fail(std::string(option) + " wants a whole number of bytes, not " + text);
  return *value;
}

Options ParseOptions(int argc, char** argv) {
  constexpr host::ShortOption Shorts[] = {{'h', "--help"}, {'V', "--version"}, {'q', "--quiet"}};
  Options o;
  host::CommandLine line({argv + 1, argv + argc}, Shorts);
  std::string error;
  while (line.Next(error)) {
    const std::string_view arg = line.Name();
    if (line.Positional()) Fail("takes no file names, only options: " + std::string(arg));
    const auto flag = [&] {
      if (!line.Flag(error)) Fail(error);
      return true;
    };
    const auto value = [&]() -> std::string {
      const std::optional<std::string_view> given = line.Value(error);
      if (!given) Fail(error);
      return std::string(*given);
    };
    const auto path = [&]() -> std::string {
      std::string given = value();
      if (const std::string empty = files::EmptyPathError(arg, given); !empty.empty()) Fail(empty);
      return given;
    };
    if (arg == "--data") {
      o.show.dataPath = path();
    } else if (arg == "--out") {
      o.outDir = path();
    } else if (arg == "--max-seconds") {
      o.show.maxSeconds = ParseSeconds(arg, value().c_str());
    } else if (arg == "--heap-limit") {
      o.show.heapLimit = ParseBytes(arg, value().c_str());
    } else if (arg == "--frames") {
      const std::string f = value();
      if (f == "none")
        o.frames = record::FrameChoice::None;
      else if (f == "changed")
        o.frames = record::FrameChoice::Changed;
      else if (f == "all")
        o.frames = record::FrameChoice::All;
      else
        Fail("--frames is none, changed or all");
    } else if (arg == "--video") {
      o.video = flag();
    } else if (arg == "--no-card") {
      o.show.card = !flag();
    } else if (arg == "--force") {
      o.force = flag();
    } else if (arg == "--quiet") {
      o.quiet = flag();
    } else if (arg == "--help" && flag()) {
      std::printf("%s%s", Usage, Help);
      std::exit(0);
    } else if (arg == "--version" && flag()) {
      build::PrintVersion("dubla-record");
      std::exit(0);
    } else {
      Fail("unknown option " + std::string(arg));
    }
  }
  if (!error.empty()) Fail(error);
  return o;
}

// The shell's own lookup answers through its exit status; its output is thrown away.
bool FfmpegOnPath() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// A name for the shell, and through it ffmpeg, to take as a file.
std::string Quoted(const fs::path& p) {
  std::string q = "'";
  for (char c : files::ChildPath(p.string())) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Raw frames at the VGA's own rate into an H.264 stream; square pixels
// come from the 5:6 sample aspect of 640x400 shown at 4:3.
std::FILE* OpenVideoPipe(const fs::path& videoOnly) {
  char command[1024];
  // Frames arrive on ffmpeg's standard input (-i -), so size, pixel format and rate must be
  // stated: raw video has no header. With the 5:6 aspect, 640 columns show as 533.3 units, and
  // 533.3 to 400 is 4:3.
  std::snprintf(command, sizeof command,
                "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s %dx%d -framerate %.3f -i - "
                "-vf setsar=5/6 -c:v libx264 -preset veryfast -pix_fmt yuv420p %s",
                machine::ScanWidth, machine::ScanHeight, machine::ScanOutHz, Quoted(videoOnly).c_str());
  // The shell starts even where ffmpeg then fails, so an open pipe proves little; the result comes
  // from pclose in main.
  return popen(command, "w");
}

// Joins the finished picture and sound files. The picture is copied without encoding it again, and
// the sound becomes AAC. If there is no sound file, as after a run without the card, the video is
// made silent.
bool MuxAudio(const fs::path& videoOnly, const fs::path& audio, const fs::path& out) {
  std::string command = "ffmpeg -loglevel error -y -i " + Quoted(videoOnly);
  if (fs::exists(audio)) command += " -i " + Quoted(audio) + " -c:a aac -ar 48000 -b:a 192k -shortest";
  command += " -c:v copy " + Quoted(out);
  return std::system(command.c_str()) == 0;
}

// A progress line on a terminal, refreshed about once a virtual second; a
// bar when the run's length is known (the time limit, or the show's own).
class Progress : public machine::FrameSink {
 public:
  Progress(machine::FrameSink& next, double totalSeconds) : next_(next), total_(totalSeconds) {}
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override {
    // The recorder gets each scan-out first, including those that print nothing; this class only
    // watches the stream on its way.
    next_.OnScanOut(vga, text, time);
    if (++count_ % 70 != 0) return;
    const double seconds = machine::ClocksToSeconds(time);
    if (total_ <= 0) {
      std::fprintf(stderr, "\rdubla-record: %6.1f s virtual", seconds);
      return;
    }
    constexpr int Width = 30;
    // At 90 of 120 seconds this gives 22 of 30 cells, as 22.5 is cut down. The cap matters past
    // the expected end: without it Width - filled would go negative and turn into a huge string
    // length.
    const int filled = std::min(Width, int(seconds / total_ * Width));
    std::fprintf(stderr, "\rdubla-record: [%s%s] %6.1f of %.1f s virtual", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(Width - filled), '.').c_str(), seconds, total_);
  }

 private:
  machine::FrameSink& next_;
  double total_;
  uint64_t count_ = 0;
};

// The show's length in virtual seconds, from a run with no outputs (a
// fraction of a second); 0 if it has not ended within the probe's limit.
double ShowLength(host::ShowOptions show) {
  constexpr double ProbeLimitSeconds = 3600;
  // The options came by value, so this limit replaces the user's for the probe only and the real
  // run keeps its own.
  show.maxSeconds = ProbeLimitSeconds;
  host::ShowRunner probe(show);
  const host::ShowOutcome outcome = probe.Run();
  return outcome.timeLimitReached ? 0 : machine::ClocksToSeconds(probe.system().pc.Now());
}

// Without a data file there is nothing to record: the show runs as it does
// on a PC (the warning, "Load error!") on the terminal only.
int RunWithoutData(const host::ShowOptions& show) {
  // main comes here before it prepares the folder, so no recording file is made or replaced, and
  // the show's own exit code is returned.
  host::ShowRunner runner(show);
  host::ConsoleCapture console(stdout);
  runner.system().pc.text().SetConsoleSink(&console);
  return runner.Run().exitCode;
}

// Ctrl+C, SIGTERM and a reader of standard output that has gone end the run
// at the next scan-out, with every file completed.
void CatchStops() {
  files::CatchInterrupts();
  std::signal(SIGPIPE, SIG_IGN);  // a write to a closed pipe fails with EPIPE instead
}

// Makes a file of the recording; its failure is the recording's.
class Outputs {
 public:
  // Reports and remembers, but does not stop, so the remaining files are still completed; main
  // turns the flag into an exit code at the end.
  void Failed(const fs::path& path, const std::string& why) {
    std::fprintf(stderr, "dubla-record: cannot write %s: %s\n", files::Printable(path.string()).c_str(), why.c_str());
    failed_ = true;
  }
  // The reason is taken by reference on purpose: callers pass the same string to the write that
  // fills it within one call, and a copy might be made before that write has run.
  void Check(bool ok, const fs::path& path, const std::string& why) {
    if (!ok) Failed(path, why);
  }
  bool AnyFailed() const { return failed_; }

 private:
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  // Asked for before anything is made: a recording without its video is not what was asked for.
  if (options.video && !FfmpegOnPath())
    Refuse("--video needs ffmpeg on PATH (Debian package ffmpeg); nothing recorded");
  CatchStops();
  const host::DataChoice data = host::ChooseDataFile(options.show.dataPath, host::ExecutablePath());
  if (!data.error.empty()) Refuse(data.error);
  if (!data.warning.empty()) std::fprintf(stderr, "dubla-record: %s\n", files::Printable(data.warning).c_str());
  if (data.path.empty()) {
    std::fprintf(stderr, "dubla-record: %s\n", host::NotFoundLine(data).c_str());
    return RunWithoutData(options.show);
  }
  options.show.dataPath = data.RunnerPath();
  const fs::path out = options.outDir;
  const fs::path frameDir = out / "frames";
  std::error_code ec;
  std::string problem;
  // The data file is read before anything is made.
  std::optional<host::ShowRunner> runner;
  try {
    runner.emplace(options.show);
  } catch (const std::runtime_error& e) {
    // A signal while it is read ends the run as every signal does.
    if (files::Interrupted()) {
      std::fprintf(stderr, "dubla-record: %s\n", files::Printable(e.what()).c_str());
      std::exit(files::InterruptExitCode());
    }
    FailFile(e.what());
  }
  // One run at a time into a folder: a second one stops before it writes.
  files::FolderLock lock;
  if (!fs::is_directory(out, ec)) fs::create_directories(out, ec);
  if (!lock.Take(out.string(), problem) && problem == files::FolderLock::Busy)
    FailFile(out.string() + ": another dubla-record is recording into it; wait for it or choose another --out");
  if (!record::PrepareRecordingFolder(out, options.frames != record::FrameChoice::None, options.force, data.path,
                                      problem))
    Refuse(problem);
  dubla::System& s = runner->system();
  s.pc.vga().SetFont(font::VgaFont.data());

  std::string why;
  const fs::path timelinePath = out / "timeline.tsv";
  files::OutputFile timelineFile;
  if (!timelineFile.Open(timelinePath.string(), why)) FailFile("cannot write " + timelinePath.string() + ": " + why);
  record::Timeline timeline(timelineFile.Stream(), s);

  // The card's output at its own rate, sample for sample.
  const fs::path audioPath = out / "audio.wav";
  std::unique_ptr<audio::WavWriter> wav;
  if (machine::Gf1* card = s.pc.gf1()) {
    wav = audio::WavWriter::Create(audioPath.string(), {}, why);
    if (!wav) FailFile("cannot write " + audioPath.string() + ": " + why);
    card->SetAudioSink(wav.get());
  }

  host::ConsoleCapture console(stdout);
  s.pc.text().SetConsoleSink(&console);
  const fs::path videoOnly = out / "video-only.mp4";
  std::FILE* video = nullptr;
  if (options.video) video = OpenVideoPipe(videoOnly);
  record::FrameRecorder frames(options.frames, frameDir.string(), video);
  // A full disk, the WAV at the 4 GiB it holds or the timeline as large end
  // the run at once: no output is given up while the run goes on.
  const auto outputStopped = [&] {
    return (wav && !wav->Error().empty()) || timelineFile.Failed() || timeline.Bytes() >= record::MaxTimelineBytes ||
           frames.FramesFailed() > 0;
  };
  runner->SetStopCheck([&] { return files::Interrupted() || console.EchoError() == EPIPE || outputStopped(); });
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  // A video takes a while: its bar needs the run's length, the show's own
  // or the time limit, whichever comes first.
  const double limit = options.show.maxSeconds;
  const double length = options.video && showProgress ? ShowLength(options.show) : 0;
  const double total = length > 0 && (limit <= 0 || length < limit) ? length : options.video ? limit : 0;
  Progress progress(frames, total);
  runner->SetFrameSink(showProgress ? static_cast<machine::FrameSink*>(&progress) : &frames);

  const auto started = std::chrono::steady_clock::now();
  const host::ShowOutcome outcome = runner->Run();
  const double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (showProgress) std::fputs("\n", stderr);

  const bool pipeClosed = console.EchoError() == EPIPE;
  const bool failedOutput = outcome.stopped && !pipeClosed && !files::Interrupted();
  int status = pipeClosed ? dubla::ExitBrokenPipe : failedOutput ? dubla::ExitFailed : outcome.exitCode;
  Outputs outputs;
  frames.Finish(s.pc.vga(), s.pc.text(), s.pc.Now());
  timeline.Exit(status);
  outputs.Check(timelineFile.Commit(why), timelinePath, why);
  const fs::path consolePath = out / "console.txt";
  outputs.Check(files::WriteWholeFile(consolePath.string(), console.Text().data(), console.Text().size(), why),
                consolePath, why);
  if (wav) {
    s.pc.gf1()->RenderTo(s.pc.Now());
    outputs.Check(wav->Finish(), audioPath, wav->Error());
  }
  if (!frames.Error().empty()) {
    std::fprintf(stderr, "dubla-record: %s\n", files::Printable(frames.Error()).c_str());
    if (frames.FramesFailed()) outputs.Failed(frameDir, "frames are missing");
  }
  if (video) {
    const bool encoded = pclose(video) == 0;
    if (!encoded || !MuxAudio(videoOnly, audioPath, out / "show.mp4"))
      outputs.Failed(out / "show.mp4", "ffmpeg could not make the video");
    fs::remove(videoOnly, ec);
  }
  const double virtualSeconds = machine::ClocksToSeconds(s.pc.Now());
  if (outcome.timeLimitReached)
    std::fprintf(stderr,
                 "dubla-record: stopped at the time limit of %g s of virtual time (--max-seconds); the show had not "
                 "ended\n",
                 options.show.maxSeconds);
  if (failedOutput && timeline.Bytes() >= record::MaxTimelineBytes)
    std::fprintf(stderr,
                 "dubla-record: stopped at %.1f s of virtual time: %s reached its 4 GiB; the files hold the run "
                 "so far\n",
                 virtualSeconds, files::Printable(timelinePath.string()).c_str());
  else if (failedOutput)
    std::fprintf(stderr, "dubla-record: stopped at %.1f s of virtual time: an output could not be written\n",
                 virtualSeconds);
  else if (outcome.stopped || pipeClosed)
    std::fprintf(stderr, "dubla-record: %s at %.1f s of virtual time; the files hold the run so far\n",
                 pipeClosed ? "standard output was closed" : "interrupted", virtualSeconds);
  if (outputs.AnyFailed() && !outcome.stopped && !pipeClosed) status = dubla::ExitFailed;
  if (!options.quiet)
    std::fprintf(stderr, "dubla-record: %.1f s of virtual time in %.3f s of host time, exit code %d\n", virtualSeconds,
                 hostSeconds, status);
  return status;
}

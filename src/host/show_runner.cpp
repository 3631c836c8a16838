#include "host/show_runner.h"

#include <stdexcept>

#include "files/input_file.h"
#include "files/interrupt_signal.h"
#include "host/numbers.h"
#include "show/lifecycle.h"
#include "system.h"

namespace host {

namespace {

// Unwind the show from inside the machine.
struct TimeLimitReached {};
struct Stopped {};

dubla::SystemConfig ConfigFor(const ShowOptions& options) {
  dubla::SystemConfig config;
  config.pc.gf1.present = options.card;
  return config;
}

dubla::Bytes ReadDataFile(const std::string& path) {
  dubla::Bytes bytes;
  std::string why;
  switch (files::ReadInput(path, files::InputKind::DataFile, bytes, why)) {
    case files::ReadResult::Ok:
      return bytes;
    case files::ReadResult::Interrupted:
      throw std::runtime_error(path + ": interrupted while reading");
    case files::ReadResult::Failed:
      break;
  }
  throw std::runtime_error(path + ": " + why);
}

}  // namespace

ShowRunner::ShowRunner(const ShowOptions& options) : system_(std::make_unique<dubla::System>(ConfigFor(options))) {
  if (!options.dataPath.empty())
    system_->platform.AddMemoryFile(std::string(dubla::DataFileName), ReadDataFile(options.dataPath));
  if (options.heapLimit > 0) system_->platform.SetHeapLimit(options.heapLimit);
  if (options.maxSeconds != 0) {
    const std::optional<uint64_t> clocks = SecondsToClocks(options.maxSeconds, MaxShowSeconds);
    if (!clocks) throw std::runtime_error("the time limit is out of range");
    limitClocks_ = *clocks;
  }
}

ShowRunner::~ShowRunner() = default;

ShowOutcome ShowRunner::Run() {
  system_->pc.vga().SetFrameSink(this);
  ShowOutcome outcome;
  try {
    dubla::RunShow(*system_);
  } catch (const dubla::ProgramExit& e) {
    outcome.exitCode = e.code;
  } catch (const TimeLimitReached&) {
    outcome.exitCode = dubla::ExitTimeLimit;
    outcome.timeLimitReached = true;
  } catch (const Stopped&) {
    outcome.exitCode = files::InterruptExitCode();
    outcome.stopped = true;
  }
  system_->pc.vga().SetFrameSink(nullptr);
  return outcome;
}

void ShowRunner::OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  if (frames_) frames_->OnScanOut(vga, text, time);
  if (limitClocks_ > 0 && time >= limitClocks_) throw TimeLimitReached{};
  if (stop_ && stop_()) throw Stopped{};
}

}  // namespace host

#include "host/show_runner.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "show/lifecycle.h"
#include "system.h"

namespace host {

namespace {

// Unwinds the show from inside the machine once the time limit has passed.
struct TimeLimitReached {};

dubla::SystemConfig ConfigFor(const ShowOptions& options) {
  dubla::SystemConfig config;
  config.pc.gf1.present = options.card;
  return config;
}

dubla::Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return dubla::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ShowRunner::ShowRunner(const ShowOptions& options)
    : system_(std::make_unique<dubla::System>(ConfigFor(options))) {
  if (!options.dataPath.empty())
    system_->platform.AddMemoryFile(std::string(dubla::DataFileName), ReadWholeFile(options.dataPath));
  if (options.heapLimit > 0) system_->platform.SetHeapLimit(options.heapLimit);
  if (options.maxSeconds > 0) limitClocks_ = uint64_t(options.maxSeconds * double(machine::PitHz));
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
    outcome.exitCode = TimeLimitExitCode;
    outcome.timeLimitReached = true;
  }
  system_->pc.vga().SetFrameSink(nullptr);
  return outcome;
}

void ShowRunner::OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  if (frames_) frames_->OnScanOut(vga, text, time);
  if (limitClocks_ > 0 && time >= limitClocks_) throw TimeLimitReached{};
}

}  // namespace host

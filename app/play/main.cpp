// dubla-play: MOD and S3M modules through the system's own player and the
// emulated card, live, into WAV files, or described.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dubla_play/play_live.h"
#include "dubla_play/play_options.h"
#include "dubla_play/play_run.h"
#include "host/interrupt_signal.h"

int main(int argc, char** argv) {
  host::PlayOptions options;
  std::string error;
  if (!host::ParsePlayOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "dubla-play: %s\n%s(--help lists the options)\n", error.c_str(), host::PlayUsageLine);
    return host::UsageExitCode;
  }
  if (options.help) {
    std::printf("%s%s", host::PlayUsageLine, host::PlayHelp().c_str());
    return 0;
  }
  if (options.version) {
    std::printf("dubla-play %s\n", DUBLA_VERSION);
    return 0;
  }
  host::CatchInterrupts();
  int code = 0;
  // Whatever ends the run, the terminal is put back on the way out of it.
  try {
    code = host::RunPlay(options);
  } catch (const host::RunInterrupted&) {
    code = host::InterruptedExitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dubla-play: %s\n", e.what());
    code = host::FailedExitCode;
  }
  host::ReleaseLiveAudio();
  return code;
}

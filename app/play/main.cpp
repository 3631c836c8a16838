// dubla-play: MOD and S3M modules through the system's own player and the
// emulated card, live, into WAV files, or described.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "build_info.h"
#include "dubla_play/play_live.h"
#include "dubla_play/play_options.h"
#include "dubla_play/play_run.h"
#include "files/interrupt_signal.h"
#include "host/command_line.h"
#include "platform/exit_codes.h"

int main(int argc, char** argv) {
  dubla_play::PlayOptions options;
  std::string error;
  if (!dubla_play::ParsePlayOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    return host::UsageError("dubla-play", dubla_play::PlayUsageLine, error);
  }
  if (options.help) {
    std::printf("%s%s", dubla_play::PlayUsageLine, dubla_play::PlayHelp().c_str());
    return 0;
  }
  if (options.version) {
    build::PrintVersion("dubla-play");
    return 0;
  }
  files::CatchInterrupts();
  int code = 0;
  // Whatever ends the run, the terminal is put back on the way out of it.
  try {
    code = dubla_play::RunPlay(options);
  } catch (const dubla_play::RunInterrupted&) {
    code = files::InterruptExitCode();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dubla-play: %s\n", e.what());
    code = dubla::ExitFailed;
  }
  dubla_play::ReleaseLiveAudio();
  return code;
}

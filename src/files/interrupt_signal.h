// The signals that end a run — a closed terminal or a dropped connection
// (SIGHUP), Ctrl+C, Ctrl+\, kill's default, the two user signals and an
// alarm — as a flag that the programs' loops look at, so that every ending
// takes the same path: finished outputs kept, a partial one removed or
// completed, exit 128 + the signal, never a death inside the emulation.
#pragma once

#include <csignal>

namespace files {

inline constexpr int StopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// The number of the first signal that came, 0 before.
inline volatile std::sig_atomic_t interruptRequested = 0;

inline void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = [](int signal) {
    if (interruptRequested == 0) interruptRequested = signal;
  };
  sigemptyset(&action.sa_mask);
  for (int signal : StopSignals) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    // Run under nohup, a hang-up stays ignored.
    if (signal == SIGHUP && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

inline bool Interrupted() { return interruptRequested != 0; }

// 128 + the signal, as a shell reports a process it ended; Ctrl+C's 130 when
// the user ended the run another way (the live window closed).
inline int InterruptExitCode() { return interruptRequested != 0 ? 128 + int(interruptRequested) : 128 + SIGINT; }

}  // namespace files

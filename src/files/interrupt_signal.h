// The signals that end a run — a closed terminal or a dropped connection
// (SIGHUP), Ctrl+C, Ctrl+\, kill's default, the two user signals and an
// alarm — as a flag that the programs' loops look at, so that every ending
// takes the same path: finished outputs kept, a partial one removed or
// completed, exit 128 + the signal, never a death inside the emulation.
#pragma once

#include <atomic>
#include <csignal>

namespace files {

inline constexpr int StopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// The number of the first signal that came, 0 before; atomic, as the jobs of
// a run read it on their threads while a handler may write it.
inline std::atomic<int> interruptRequested = 0;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

inline void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = [](int signal) {
    int none = 0;
    interruptRequested.compare_exchange_strong(none, signal);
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
inline int InterruptExitCode() { return interruptRequested != 0 ? 128 + interruptRequested.load() : 128 + SIGINT; }

}  // namespace files

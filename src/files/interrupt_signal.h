// Ctrl+C and SIGTERM as a flag that the programs' loops look at, so that
// they end cleanly (exit code 130) instead of dying inside the emulation.
#pragma once

#include <csignal>

namespace files {

inline volatile std::sig_atomic_t interruptRequested = 0;

inline void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = [](int) { interruptRequested = 1; };
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

inline bool Interrupted() { return interruptRequested != 0; }

}  // namespace files

// Every exit code of the show and of the programs around it, in one list: the
// show's own as DOS returned them, then the ones the programs add in the
// shell's conventions (128 + the signal for an end by a signal).
#pragma once

namespace dubla {

inline constexpr int ExitOk = 0;
// The show's "Load error!"; a program's file that failed, or no display.
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
// The run-time's out-of-memory error.
inline constexpr int ExitOutOfMemory = 203;

// A recording stopped at its time limit, as timeout(1) reports one.
inline constexpr int ExitTimeLimit = 124;
// Ctrl+C, a closed window, the web page's stop: 128 + SIGINT. Another
// signal that ends a run gives 128 + its own number (files::InterruptExitCode).
inline constexpr int ExitInterrupted = 130;
// Standard output closed under a writer: 128 + SIGPIPE.
inline constexpr int ExitBrokenPipe = 141;

}  // namespace dubla

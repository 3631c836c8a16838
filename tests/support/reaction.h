// How long a process takes to end once asked, less the time that it, the
// processes the request goes through and the waiting test stood ready to
// run while other work had the processors: on a loaded machine the
// program's own reaction, not the scheduler's queue.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace support {

// Milliseconds a thread has waited for a processor while ready to run
// (/proc's schedstat, readable while the thread is a zombie); nothing for
// a thread that is gone or a kernel that keeps no such count.
std::optional<double> QueuedMs(pid_t pid, pid_t thread);

class Reaction {
 public:
  // Taken just before the test asks `child` to end; `via` are processes the
  // request passes through on its way (an X server).
  explicit Reaction(pid_t child, std::vector<pid_t> via = {});
  // Waits up to `timeout` for the child to end, leaving it to be reaped.
  // The milliseconds it took less the time queued, or nothing.
  std::optional<double> Ended(std::chrono::milliseconds timeout);
  double wallMs = 0, queuedMs = 0;  // the last Ended's parts

 private:
  struct Span {
    double first, last;
  };
  void LookAtThreads();
  double ViaQueued() const;
  pid_t child_;
  std::vector<pid_t> via_;
  std::map<pid_t, Span> threads_;  // the child's, as last seen
  double viaBefore_;
  std::chrono::steady_clock::time_point asked_;
};

}  // namespace support

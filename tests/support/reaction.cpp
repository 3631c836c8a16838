#include "support/reaction.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace support {

double QueuedMs(pid_t pid, pid_t thread) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/schedstat");
  unsigned long long running = 0, queued = 0;
  return in >> running >> queued ? double(queued) / 1e6 : 0;
}

Reaction::Reaction(pid_t child, std::vector<pid_t> via)
    : child_(child), via_(std::move(via)), self_(pid_t(syscall(SYS_gettid))) {
  queuedBefore_ = Queued();
  asked_ = std::chrono::steady_clock::now();
}

double Reaction::Queued() const {
  double sum = QueuedMs(getpid(), self_) + QueuedMs(child_, child_);
  for (const pid_t p : via_) sum += QueuedMs(p, p);
  return sum;
}

std::optional<double> Reaction::Ended(std::chrono::milliseconds timeout) {
  // Blocked on a pidfd the test is not ready to run, so not queued, until
  // the child has ended; without one, looked at every millisecond.
  const auto ended = [&] {
    siginfo_t info{};
    return waitid(P_PID, id_t(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child_;
  };
  const auto until = asked_ + timeout;
  if (const int fd = int(syscall(SYS_pidfd_open, child_, 0)); fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    poll(&p, 1, int(std::max<long>(left.count(), 0)));
    close(fd);
  } else {
    while (!ended() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended()) return std::nullopt;
  wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked_).count();
  queuedMs = Queued() - queuedBefore_;
  return wallMs - queuedMs;
}

}  // namespace support

#include "support/reaction.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace support {

std::optional<double> QueuedMs(pid_t pid, pid_t thread) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/schedstat");
  unsigned long long running = 0, queued = 0;
  if (!(in >> running >> queued)) return std::nullopt;
  return double(queued) / 1e6;
}

Reaction::Reaction(pid_t child, std::vector<pid_t> via) : child_(child), via_(std::move(via)) {
  LookAtThreads();
  viaBefore_ = ViaQueued();
  asked_ = std::chrono::steady_clock::now();
}

// A thread's count read after it has ended is gone: each is read while it
// runs, and its last reading kept.
void Reaction::LookAtThreads() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child_) + "/task", error)) {
    const pid_t thread = std::stoi(entry.path().filename().string());
    const std::optional<double> queued = QueuedMs(child_, thread);
    if (!queued) continue;  // ended meanwhile
    const auto [at, added] = threads_.try_emplace(thread, Span{*queued, *queued});
    if (!added) at->second.last = *queued;
  }
}

double Reaction::ViaQueued() const {
  double sum = 0;
  for (const pid_t p : via_) sum += QueuedMs(p, p).value_or(0);
  return sum;
}

std::optional<double> Reaction::Ended(std::chrono::milliseconds timeout) {
  const pid_t self = pid_t(syscall(SYS_gettid));
  const auto ended = [&] {
    siginfo_t info{};
    return waitid(P_PID, id_t(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child_;
  };
  double wokenLate = 0;  // this test's wait for a processor after its last look
  for (;;) {
    const bool over = ended();
    LookAtThreads();
    if (over) break;
    if (std::chrono::steady_clock::now() >= asked_ + timeout) return std::nullopt;
    const double before = QueuedMs(getpid(), self).value_or(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wokenLate = QueuedMs(getpid(), self).value_or(0) - before;
  }
  wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked_).count();
  // The main thread waits while the others work: its queue and that of the
  // slowest other follow one another; the others' overlap.
  double main = 0, other = 0;
  for (const auto& [thread, span] : threads_) {
    if (thread == child_)
      main = span.last - span.first;
    else
      other = std::max(other, span.last - span.first);
  }
  queuedMs = main + other + (ViaQueued() - viaBefore_) + wokenLate;
  return wallMs - queuedMs;
}

}  // namespace support

// Standard error sent to /dev/null for a while: the libraries under SDL
// print which devices they try and why they fail (ALSA, Wayland) while it
// probes; the programs keep SDL's own reason and say it in one line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace host {

class QuietStderr {
 public:
  explicit QuietStderr(bool quiet) : saved_(quiet ? dup(STDERR_FILENO) : -1) {
    if (saved_ < 0) return;
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace host

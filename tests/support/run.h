// Commands run as a user runs them, through the shell.
#pragma once

#include <filesystem>
#include <string>

namespace support {

struct Outcome {
  int code = -1;  // the exit code; -1 for a process a signal ended
  std::string out;
  std::string err;
};

// Runs a /bin/sh command line and waits; its standard input from `input`,
// its standard output and error kept apart. The redirections are appended,
// so they apply to the line's last command ("cd dir && program ...").
Outcome Run(const std::string& command, const std::string& input = "/dev/null");

// A path in single quotes for a command line (the test folders hold no
// quote). Appended, not added with `+`: GCC 12 warns falsely on that form.
std::string Quoted(const std::filesystem::path& p);

// The exit code in a wait status; -1 where a signal ended the process, so
// that a process killed by SIGINT is never taken for one that exited 130.
int ExitCode(int status);

}  // namespace support

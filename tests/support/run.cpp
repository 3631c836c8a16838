/*
 * Runs a shell command with its output and error sent to two temporary files, then returns their
 * contents with the exit code and deletes them.
 */
#include "support/run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/files.h"

namespace support {

std::string Quoted(const std::filesystem::path& p) {
  std::string quoted = "'";
  quoted.append(p.string()).append("'");
  return quoted;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

Outcome Run(const std::string& command, const std::string& input) {
  // The captures lie outside any folder of the test's, which holds only what the command made.
  static int runs = 0;
  // The process id separates test programs running side by side, the counter the runs within one.
  const fs::path base =
      fs::temp_directory_path() / ("dubla-run-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  const std::string out = base.string() + ".stdout", err = base.string() + ".stderr";
  const std::string line = command + " >'" + out + "' 2>'" + err + "' <'" + input + "'";
  // Braced initialisers are evaluated left to right, so the command has ended before its captures
  // are read.
  Outcome outcome{ExitCode(std::system(line.c_str())), ReadText(out), ReadText(err)};
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

}  // namespace support

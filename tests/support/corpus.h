// The module corpus of Debian game packages, fetched once into a cache by
// tools/fetch-corpus and shared by the tests that play real modules.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corpus {

// Runs the fetch script of the source tree ($DUBLA_SOURCE_DIR, else `tree`);
// true with the modules folder, or false with the reason.
inline bool FetchCorpus(std::string& folderOrReason, const char* tree = ".") {
  const char* source = std::getenv("DUBLA_SOURCE_DIR");
  const std::string command = std::string(source ? source : tree) + "/tools/fetch-corpus 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return folderOrReason = "cannot run " + command, false;
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  const int status = pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  folderOrReason = status == 0 ? output.substr(output.rfind('\n') + 1) : output;
  return status == 0;
}

}  // namespace corpus

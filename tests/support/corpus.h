// The module corpus of Debian game packages, fetched once into a cache by
// tools/fetch-corpus and shared by the tests that play real modules.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

namespace support {

// Runs the fetch script of the source tree ($DUBLA_SOURCE_DIR, else `tree`);
// true with the modules folder, or false with the reason.
inline bool FetchCorpus(std::string& folderOrReason, const char* tree = ".") {
  const char* source = std::getenv("DUBLA_SOURCE_DIR");
  const support::Outcome fetch = support::Run(std::string(source ? source : tree) + "/tools/fetch-corpus");
  std::string output = fetch.code == 0 ? fetch.out : fetch.out + fetch.err;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  folderOrReason = fetch.code == 0 ? output.substr(output.rfind('\n') + 1) : output;
  return fetch.code == 0;
}

// Every file of the fetched folder but the hidden ones, sorted.
inline std::vector<std::filesystem::path> CorpusFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace support

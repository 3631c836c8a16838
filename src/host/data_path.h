// Which data file the programs give the show. The show itself only ever
// opens "dubla.dat"; the host decides what that name stands for:
//   --data FILE, else dubla.dat in the current folder, else the installed
//   one, ../share/dubla/dubla.dat from the folder of the executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct DataChoice {
  std::string path;                // the file to give the show; empty when none was found
  std::string error;               // a --data the show cannot use: a one-line usage error
  std::vector<std::string> tried;  // without --data and nothing found: the places looked at
  std::string warning;             // a line to print: what stands under the name is no data file
  // The current folder's dubla.dat: the show opens it itself, as on the PC,
  // so a folder or a damaged file there ends in its own "Load error!".
  bool inCurrentFolder = false;

  // What the show runner is given: empty for the current folder's file.
  std::string RunnerPath() const { return inCurrentFolder ? std::string() : path; }
};

// `given` is --data's value (empty when not given), `executable` the
// program's own path.
DataChoice ChooseDataFile(const std::string& given, const std::filesystem::path& executable);

// The running program's own path (from /proc/self/exe); empty if unknown.
std::filesystem::path ExecutablePath();

// "no dubla.dat in the current folder (…) nor at …": the line a program
// prints when nothing was found.
std::string NotFoundLine(const DataChoice& choice);

}  // namespace host

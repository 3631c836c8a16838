#include "host/data_path.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "files/input_file.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* FileName = "dubla.dat";

// Empty when `path` is a file that can be read, else why not.
std::string Unusable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return "no such file";
  if (ec) return ec.message();
  if (status.type() == fs::file_type::directory) return "is a folder, not a data file";
  if (status.type() != fs::file_type::regular) return "is not a regular file";
  if (fs::file_size(path, ec) > files::MaxInputBytes(files::InputKind::DataFile))
    return files::TooLargeText(files::InputKind::DataFile);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot read it (") + std::strerror(errno) + ")";
  return "";
}

}  // namespace

DataChoice ChooseDataFile(const std::string& given, const fs::path& executable) {
  DataChoice choice;
  if (!given.empty()) {
    const std::string why = Unusable(given);
    if (why.empty())
      choice.path = given;
    else
      choice.error = "--data " + given + ": " + why;
    return choice;
  }
  std::vector<fs::path> places{FileName};
  if (!executable.empty()) places.push_back(executable.parent_path() / ".." / "share" / "dubla" / FileName);
  // Whatever stands under the name is the show's to open.
  for (const fs::path& place : places) {
    std::error_code ec;
    const fs::path shown = place.is_relative() ? fs::absolute(place, ec) : place;
    const std::string where = (ec ? place : shown).lexically_normal().string();
    if (fs::exists(place, ec)) {
      choice.path = place.lexically_normal().string();
      choice.inCurrentFolder = place == places.front();
      if (fs::is_directory(place, ec))
        choice.warning = where + " is a folder, not a data file; the show will not find its data";
      return choice;
    }
    choice.tried.push_back(where);
  }
  return choice;
}

fs::path ExecutablePath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

std::string NotFoundLine(const DataChoice& choice) {
  std::string line = "no data file: looked for";
  for (size_t i = 0; i < choice.tried.size(); ++i) line += (i == 0 ? " " : " and ") + choice.tried[i];
  return line + "; --data FILE names one";
}

}  // namespace host

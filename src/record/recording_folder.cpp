#include "record/recording_folder.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "files/output_file.h"
#include "files/path_check.h"

namespace record {

namespace fs = std::filesystem;

namespace {

constexpr const char* RecordingFiles[] = {"console.txt", "audio.wav", "timeline.tsv", "show.mp4", "video-only.mp4"};

// What an earlier recording's file must be for --force to replace it; the
// texts and the videos are not looked into.
const files::FileKind* KindOf(const fs::path& file) {
  if (file.filename() == "audio.wav") return &files::WavFile;
  if (file.extension() == ".png") return &files::PngFile;
  return nullptr;
}

// A frame's name: nine digits and ".png".
bool IsFrameName(const std::string& name) {
  return name.size() == 13 && name.ends_with(".png") &&
         std::all_of(name.begin(), name.begin() + 9, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The files of an earlier recording in `dir`; `ec` set if the frames'
// folder cannot be read.
std::vector<fs::path> EarlierRecording(const fs::path& dir, std::error_code& ec) {
  std::vector<fs::path> found;
  std::error_code missing;  // a file that is not there is no error here
  for (const char* name : RecordingFiles)
    if (fs::exists(fs::symlink_status(dir / name, missing))) found.push_back(dir / name);
  const fs::path frames = dir / "frames";
  if (fs::is_directory(frames, missing))
    for (const auto& entry : fs::directory_iterator(frames, ec))
      if (IsFrameName(entry.path().filename().string())) found.push_back(entry.path());
  return found;
}

}  // namespace

bool PrepareRecordingFolder(const fs::path& dir, bool frames, bool replace, const std::string& input,
                            std::string& error) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    error = dir.string() + " exists and is not a folder";
    return false;
  }
  if (fs::is_directory(status)) {
    const std::vector<fs::path> earlier = EarlierRecording(dir, ec);
    if (ec) {
      error = "cannot look into " + dir.string() + ": " + ec.message();
      return false;
    }
    if (!earlier.empty() && !replace) {
      error = dir.string() + " holds an earlier recording (" + earlier.front().lexically_relative(dir).string() +
              (earlier.size() > 1 ? " and " + std::to_string(earlier.size() - 1) + " more" : std::string()) +
              "); --force replaces it, or choose another --out";
      return false;
    }
    for (const fs::path& file : earlier) {
      if (!input.empty() && files::SameFile(file.string(), input)) {
        error = file.string() + " is not replaced: it is the input " + input;
        return false;
      }
    }
    for (const fs::path& file : earlier)
      if (const files::FileKind* kind = KindOf(file)) {
        if (const std::string why = files::ReplaceProblem(file.string(), *kind); !why.empty()) {
          error = file.string() + " is not replaced: " + why;
          return false;
        }
      }
    if (replace) {
      files::RemoveStaleTemporaries(dir.string());
      files::RemoveStaleTemporaries((dir / "frames").string());
    }
    for (const fs::path& file : earlier)
      if (!fs::remove(file, ec)) {
        error = "cannot remove " + file.string() + ": " + ec.message();
        return false;
      }
  }
  fs::create_directories(frames ? dir / "frames" : dir, ec);
  if (ec) {
    error = "cannot make " + dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace record

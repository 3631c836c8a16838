#include "dubla_play/play_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace dubla_play {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The modules in a folder, sorted; false, with the reason, when it cannot be listed.
bool ListFolder(const fs::path& folder, bool recursive, std::vector<std::string>& found, std::string& why) {
  std::error_code ec;
  const auto take = [&](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code typeError;
    if (!name.starts_with(".") && entry.is_regular_file(typeError) && LooksLikeModule(name))
      found.push_back(entry.path().string());
  };
  if (recursive) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Hidden folders stay closed, as hidden files are left out.
      if (it->path().filename().string().starts_with(".")) {
        it.disable_recursion_pending();
        continue;
      }
      take(*it);
    }
  } else {
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) take(*it);
  }
  if (ec) return why = "cannot be read: " + ec.message(), false;
  std::sort(found.begin(), found.end());
  return true;
}

}  // namespace

bool LooksLikeModule(std::string_view fileName) {
  const std::string name = Lower(fileName);
  return name.ends_with(".mod") || name.ends_with(".s3m") || (name.starts_with("mod.") && name.size() > 4);
}

std::vector<PlayInput> ExpandInputs(const std::vector<std::string>& names, bool recursive) {
  std::vector<PlayInput> inputs;
  for (const std::string& name : names) {
    std::error_code ec;
    if (name == "-" || !fs::is_directory(name, ec)) {
      inputs.push_back({name, {}});
      continue;
    }
    std::vector<std::string> found;
    std::string why;
    if (!ListFolder(name, recursive, found, why))
      inputs.push_back({name, why});
    else if (found.empty())
      inputs.push_back(
          {name, recursive ? "no MOD or S3M file in it or below it" : "no MOD or S3M file in it (-r looks below it)"});
    for (std::string& file : found) inputs.push_back({std::move(file), {}});
  }
  return inputs;
}

std::vector<std::string> WavNamesInFolder(const std::vector<std::string>& inputs, const std::string& folder) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const std::string& input : inputs) {
    const std::string base = input == "-" ? "stdin" : fs::path(input).filename().string();
    std::string name = base + ".wav";
    for (int n = 2; !taken.insert(Lower(name)).second; ++n) name = base + "-" + std::to_string(n) + ".wav";
    names.push_back((fs::path(folder) / name).string());
  }
  return names;
}

}  // namespace dubla_play

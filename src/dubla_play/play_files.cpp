/*
 * Turns the names given on a command line into a flat list of inputs, and names the WAV that each
 * input is rendered to. ExpandInputs sorts names into folders, playlists and the rest; AddFolder
 * and AddPlaylist append to the one vector, so the order given is kept, and a folder named in a
 * playlist goes through AddFolder as well. Trouble with a folder or list becomes an entry with its
 * problem set, and the remaining names are still expanded.
 */
#include "dubla_play/play_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "files/input_file.h"

namespace dubla_play {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast matters: tolower is undefined for negative values, which bytes from 0x80 up are where
  // char is signed.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The modules in a folder, sorted; false, with the reason, when it cannot be listed.
bool ListFolder(const fs::path& folder, bool recursive, std::vector<std::string>& found, std::string& why) {
  std::error_code ec;
  const auto take = [&](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // Kept apart from ec, so that an entry whose type cannot be read, such as a dangling link, is
    // passed over instead of ending the listing.
    std::error_code typeError;
    if (!name.starts_with(".") && entry.is_regular_file(typeError) && LooksLikeModule(name))
      found.push_back(entry.path().string());
  };
  if (recursive) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Hidden folders stay closed, as hidden files are left out.
      if (it->path().filename().string().starts_with(".")) {
        // Must come before the increment that continue leads to, since that is the step that would
        // enter the folder.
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

// A folder named on the command line or in a list: the modules in it.
void AddFolder(const std::string& name, bool recursive, std::vector<PlayInput>& inputs) {
  std::vector<std::string> found;
  std::string why;
  if (!ListFolder(name, recursive, found, why))
    inputs.push_back({name, why});
  else if (found.empty())
    inputs.push_back(
        {name, recursive ? "no MOD or S3M file in it or below it" : "no MOD or S3M file in it (-r looks below it)"});
  for (std::string& file : found) inputs.push_back({std::move(file), {}});
}

// The entries of a playlist file, each file or folder as a path from the
// current folder; what is not a file gets its problem.
void AddPlaylist(const std::string& name, bool recursive, std::vector<PlayInput>& inputs) {
  // The list is read whole; PlaylistEntries copies its lines into strings, so the entries do not
  // point into these bytes.
  std::vector<uint8_t> bytes;
  std::string why;
  if (files::ReadInput(name, files::InputKind::Module, bytes, why) != files::ReadResult::Ok) {
    inputs.push_back({name, "cannot be read: " + why});
    return;
  }
  const std::vector<std::string> entries =
      PlaylistEntries(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      Lower(fs::path(name).extension().string()) == ".pls");
  if (entries.empty()) inputs.push_back({name, "a playlist without entries"});
  const fs::path folder = fs::path(name).parent_path();
  for (const std::string& entry : entries) {
    if (entry.find("://") != std::string::npos) {
      inputs.push_back({entry, "is an address, not a file: dubla-play plays files"});
      continue;
    }
    // In music/list.m3u the entry a/b.mod becomes music/a/b.mod.
    const std::string path = fs::path(entry).is_absolute() ? entry : (folder / entry).string();
    std::error_code ec;
    // Only folders are expanded here. A playlist inside a playlist is not opened, so lists that
    // name each other cannot recurse.
    if (fs::is_directory(path, ec))
      AddFolder(path, recursive, inputs);
    else
      inputs.push_back({path, {}});
  }
}

}  // namespace

bool IsPlaylist(std::string_view fileName) {
  const std::string name = Lower(fileName);
  return name.ends_with(".m3u") || name.ends_with(".m3u8") || name.ends_with(".pls");
}

std::vector<std::string> PlaylistEntries(std::string_view text, bool pls) {
  std::vector<std::string> entries;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 byte order mark
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline has end at npos: line took all the rest, and text is emptied
    // so that the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (pls) {
      // FileN=PATH; the titles, lengths and the header say nothing of where.
      const size_t eq = line.find('=');
      // The first = divides key from path, so File1=a=b.mod gives a=b.mod.
      if (eq == std::string_view::npos || !Lower(line.substr(0, eq)).starts_with("file")) continue;
      line.remove_prefix(eq + 1);
    } else if (line.starts_with("#")) {
      continue;
    }
    if (line.starts_with("file://")) line.remove_prefix(7);
    if (!line.empty()) entries.emplace_back(line);
  }
  return entries;
}

bool LooksLikeModule(std::string_view fileName) {
  std::string name = Lower(fileName);
  // Packed as module archives keep them: song.mod.gz and the like.
  for (const char* packed : {".gz", ".xz", ".bz2", ".zst"})
    if (name.ends_with(packed)) name.resize(name.size() - std::string_view(packed).size());
  // Tested after the packing suffix is gone: song.mod.gz passes as song.mod, while mod.gz is cut
  // to mod and fails. The size check asks for something after the mod. prefix.
  return name.ends_with(".mod") || name.ends_with(".s3m") || (name.starts_with("mod.") && name.size() > 4);
}

std::vector<PlayInput> ExpandInputs(const std::vector<std::string>& names, bool recursive) {
  std::vector<PlayInput> inputs;
  for (const std::string& name : names) {
    std::error_code ec;
    // "-" is standard input even where a folder has that name. A failed lookup counts as false, so
    // a missing name falls through to the last branch unchanged.
    if (name != "-" && fs::is_directory(name, ec))
      AddFolder(name, recursive, inputs);
    else if (IsPlaylist(name) && fs::is_regular_file(name, ec))
      AddPlaylist(name, recursive, inputs);
    else
      inputs.push_back({name, {}});
  }
  return inputs;
}

std::vector<std::string> WavNamesInFolder(const std::vector<std::string>& inputs, const std::string& folder) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const std::string& input : inputs) {
    const std::string base = input == "-" ? "stdin" : fs::path(input).filename().string();
    std::string name = base + ".wav";
    // The set holds lower-case names, so a/Song.mod and b/song.mod give Song.mod.wav and
    // song.mod-2.wav. Each numbered name is tested too, as another input may already have it.
    for (int n = 2; !taken.insert(Lower(name)).second; ++n) name = base + "-" + std::to_string(n) + ".wav";
    names.push_back((fs::path(folder) / name).string());
  }
  return names;
}

}  // namespace dubla_play

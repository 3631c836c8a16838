// Which files a run of dubla-play plays, and where its WAVs go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dubla_play {

// One input: a file to read ("-": standard input), or what kept a folder
// from giving any.
struct PlayInput {
  std::string path;
  std::string problem;  // set: report "path: problem" and count a failed file
};

// The names as given, each folder replaced by the modules in it (by name:
// .mod, .s3m, or Amiga-style mod.NAME; hidden files left out), sorted, and
// with `recursive` those of its sub-folders too; each playlist file by its
// entries, relative ones from the list's folder (a folder among them as
// above, another playlist as a file). Anything else stays as it is, so that
// reading it reports what is wrong.
std::vector<PlayInput> ExpandInputs(const std::vector<std::string>& names, bool recursive);

// Whether a file name is a playlist's: .m3u, .m3u8 or .pls.
bool IsPlaylist(std::string_view fileName);

// The paths a playlist names, in its order and as written: M3U (one a line,
// # lines left out) or, with `pls`, PLS (its FileN= lines); a file:// prefix
// dropped.
std::vector<std::string> PlaylistEntries(std::string_view text, bool pls);

// Whether a file name looks like a module's, packed (.gz, .xz, .bz2, .zst)
// or not.
bool LooksLikeModule(std::string_view fileName);

// The WAV of each input in one folder: NAME.EXT.wav (stdin.wav for "-"),
// and where two inputs would meet, letter case aside, NAME.EXT-2.wav,
// NAME.EXT-3.wav ... for the later ones, in input order.
std::vector<std::string> WavNamesInFolder(const std::vector<std::string>& inputs, const std::string& folder);

}  // namespace dubla_play

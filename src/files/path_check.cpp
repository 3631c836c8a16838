/*
 * Answers questions about path names before anything is written: whether one is empty, whether two
 * lead to the same file, and whether an existing file may be overwritten. The last check reads the
 * start of the file and hands it to the matchers held in the FileKind constants, first the wanted
 * kind, then the others, so that a refusal can name what was found. Problems come back as text, an
 * empty string meaning none.
 */
#include "files/path_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

namespace files {

namespace {

bool At(std::span<const uint8_t> head, size_t offset, std::string_view text) {
  // The length test comes first, so a short head gives false instead of a read past its end:
  // "WAVE" at 8 needs 12 bytes.
  return head.size() >= offset + text.size() && std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
}

bool IsWav(std::span<const uint8_t> head, uint64_t) {
  return (At(head, 0, "RIFF") || At(head, 0, "RF64")) && At(head, 8, "WAVE");
}

bool IsPng(std::span<const uint8_t> head, uint64_t) { return At(head, 0, "\x89PNG\r\n\x1a\n"); }

// An S3M's signature, or a MOD's tag ("M.K.", "8CHN", "16CH"); a MOD of 15
// samples has none and is only "not of the kind".
bool IsModule(std::span<const uint8_t> head, uint64_t) {
  constexpr size_t ModTag = 1080;
  constexpr std::string_view Tags[] = {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "OKTA", "OCTA", "CD81"};
  if (At(head, 44, "SCRM")) return true;
  if (head.size() < ModTag + 4) return false;
  // Has no bounds check of its own; the size test above covers offsets 0 to 3.
  const auto digit = [&](size_t at) { return std::isdigit(head[ModTag + at]) != 0; };
  return std::any_of(std::begin(Tags), std::end(Tags), [&](std::string_view tag) { return At(head, ModTag, tag); }) ||
         (digit(0) && At(head, ModTag + 1, "CHN")) || (digit(0) && digit(1) && At(head, ModTag + 2, "CH"));
}

// The kinds a message can name when a file is not the one asked for.
const FileKind* const Named[] = {&WavFile, &PngFile, &ModuleFile};

}  // namespace

const FileKind WavFile{"a WAV file", IsWav};
const FileKind PngFile{"a PNG picture", IsPng};
const FileKind ModuleFile{"a MOD or S3M module", IsModule};

std::string EmptyPathError(std::string_view what, std::string_view path) {
  return path.empty() ? "an empty name for " + std::string(what) + " names no file" : std::string();
}

std::string ChildPath(const std::string& path) { return path.starts_with('-') ? "./" + path : path; }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Inode numbers are unique only within one device, so both must agree.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ReplaceProblem(const std::string& path, const FileKind& kind) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_size == 0) return {};
  std::vector<uint8_t> head(KindHeadBytes);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  // A file shorter than the head sets eof along with the failure and is fine; a failure without
  // eof, such as a file that did not open, is the error.
  if (!in && !in.eof()) return "it cannot be read to see what it is";
  // Without this the zeros behind a short file would be matched as its content.
  head.resize(size_t(in.gcount()));
  const auto size = uint64_t(s.st_size);
  if (kind.matches(head, size)) return {};
  for (const FileKind* other : Named)
    if (other->matches(head, size)) return std::string("it is ") + other->name + ", not " + kind.name;
  return std::string("it is not ") + kind.name;
}

}  // namespace files

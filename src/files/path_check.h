// The checks every program makes of the names it is given, before it makes
// anything: an empty name, an output that is one of the inputs, a file in
// an output's place that is not of the kind the program writes, and a name
// handed on to a child program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace files {

// Empty when `path` may be given for `what` ("--out", "a module"); else
// the usage error's line, "an empty name for --out names no file": "" is
// never the working folder.
std::string EmptyPathError(std::string_view what, std::string_view path);

// The name as a child program reads it: "./-x" for "-x", never an option.
std::string ChildPath(const std::string& path);

// The same file by device and inode, through links; false if either is missing.
bool SameFile(const std::string& a, const std::string& b);

// A kind of file a program writes, told by its first bytes and its size.
struct FileKind {
  const char* name;  // "a WAV file"
  bool (*matches)(std::span<const uint8_t> head, uint64_t size);
};
inline constexpr size_t KindHeadBytes = 1084;  // enough for a MOD's tag at 1080

extern const FileKind WavFile;
extern const FileKind PngFile;
extern const FileKind ModuleFile;

// Empty when `path` may be replaced by a file of `kind`: it is missing, is
// not a regular file (a device, a FIFO), is empty, or is of that kind.
// Else why not, without the name: "it is a MOD or S3M module, not a WAV file".
std::string ReplaceProblem(const std::string& path, const FileKind& kind);

}  // namespace files

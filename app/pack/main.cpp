// dubla-pack: builds a data file from a module and three PNG pictures, and
// takes one apart again.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build_info.h"
#include "data_file.h"
#include "dubla_play/play_module.h"
#include "files/input_file.h"
#include "files/interrupt_signal.h"
#include "files/output_file.h"
#include "files/path_check.h"
#include "files/printable.h"
#include "host/command_line.h"
#include "platform/exit_codes.h"
#include "png_io.h"

namespace {

constexpr int Width = 320, Height = 200;
constexpr uint8_t Transparent = 255;

constexpr const char* UsageLines =
    "usage: dubla-pack pack MODULE PICTURE0.png PICTURE1.png PICTURE2.png OUT.dat\n"
    "       dubla-pack unpack DATA.dat OUTDIR\n";

const std::string Help = "Builds the show's data file from a MOD or S3M module (at most " +
                         std::to_string(dubla::ModuleRegionSize) +
                         " bytes)\n"
                         "and three 320x200 PNG pictures, or takes one apart into module.s3m (or .mod)\n"
                         "and picture0..2.png. Picture 0 is the backdrop and gives the palette the show\n"
                         "uses for all three; pictures 1 and 2 hold the pieces, with colour 255 around\n"
                         "them. Palette-indexed PNGs are taken as they are; others are matched to\n"
                         "picture 0's palette, their transparent pixels becoming colour 255.\n"
                         "Inputs may be at most: a module 64 MiB, a picture 16 MiB, a data file 16 MiB.\n"
                         "OUT.dat and the files in OUTDIR are replaced only once they are complete.\n"
                         "\n"
                         "  -h, --help      this text\n"
                         "  -V, --version   the version and build\n"
                         "\n"
                         "Exit codes: 0 done, 1 a file could not be read or written or is not what it\n"
                         "should be, 2 usage error, 128 + the signal when ended by one (130 Ctrl+C).\n";

// One line on stderr; names in it may hold control bytes.
void Report(const std::string& line) { std::fprintf(stderr, "dubla-pack: %s\n", files::Printable(line).c_str()); }

// A signal came while `path` was being read or looked at: nothing is written yet.
[[noreturn]] void Interrupted(const std::string& path) {
  Report(path + ": interrupted");
  std::exit(files::InterruptExitCode());
}

void StopIfInterrupted(const std::string& path) {
  if (files::Interrupted()) Interrupted(path);
}

bool ReadFile(const std::string& path, files::InputKind kind, std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  const files::ReadResult result = files::ReadInput(path, kind, bytes, why);
  if (result == files::ReadResult::Interrupted) Interrupted(path);
  if (result == files::ReadResult::Failed) error = path + ": " + why;
  return result == files::ReadResult::Ok;
}

// A data file is told by its size: its module region and three pictures.
const files::FileKind DataFile{"a data file",
                               [](std::span<const uint8_t>, uint64_t size) { return size == dubla::DataFileSize; }};

// Empty when `out` may be written as `kind`: not one of `inputs`, and not a
// file of another kind.
std::string OutputProblem(const std::string& out, const files::FileKind& kind, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs)
    if (files::SameFile(out, input)) return out + ": not replaced: it is the input " + input;
  const std::string why = files::ReplaceProblem(out, kind);
  return why.empty() ? why : out + ": not replaced: " + why;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string why;
  if (files::WriteWholeFile(path, bytes, why)) return true;
  error = path + ": cannot write: " + why;
  return false;
}

// The system's own loader has the last word on what a module is.
bool LoadsAsModule(const std::vector<uint8_t>& module, std::string& why) {
  return dubla_play::ModulePlayback::Load(module, machine::Gf1Config{}, why) != nullptr;
}

using Rgb6 = uint32_t;  // 6-bit red, green, blue packed
Rgb6 Pack6(const uint8_t* rgb8) { return Rgb6{rgb8[0]} >> 2 << 12 | Rgb6{rgb8[1]} >> 2 << 6 | Rgb6{rgb8[2]} >> 2; }

// The entry of the palette nearest to a colour, never the transparent one.
uint8_t Nearest(const std::array<uint8_t, dubla::PicturePaletteSize>& palette, Rgb6 c) {
  const int r = static_cast<int>(c >> 12), g = static_cast<int>(c >> 6 & 63), b = static_cast<int>(c & 63);
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < Transparent; ++i) {
    const int dr = palette[static_cast<size_t>(i) * 3] - r, dg = palette[static_cast<size_t>(i) * 3 + 1] - g,
              db = palette[static_cast<size_t>(i) * 3 + 2] - b;
    const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

// Turns a PNG into a picture record. Without a palette of its own, picture 0
// gets one from its colours; pictures 1 and 2 are matched to picture 0's.
bool ToPicture(const std::string& path, const pack::Image& image, const datafile::Picture* first,
               datafile::Picture& out, std::string& error) {
  if (image.width != Width || image.height != Height) {
    error = path + ": picture is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            "; pictures must be 320x200";
    return false;
  }
  if (image.indexed) {
    for (size_t i = 0; i < out.palette.size(); ++i) out.palette[i] = static_cast<uint8_t>(image.palette[i] >> 2);
    std::copy(image.pixels.begin(), image.pixels.end(), out.pixels.begin());
    return true;
  }
  std::map<Rgb6, uint8_t> index;
  if (first) out.palette = first->palette;
  for (size_t p = 0; p < out.pixels.size(); ++p) {
    const uint8_t* rgba = &image.pixels[p * 4];
    if (first && rgba[3] < 128) {
      out.pixels[p] = Transparent;
      continue;
    }
    const Rgb6 c = Pack6(rgba);
    auto found = index.find(c);
    if (found == index.end()) {
      uint8_t entry = 0;
      if (first) {
        entry = Nearest(out.palette, c);
      } else {
        if (index.size() == 256) {
          error = path + ": more than 256 colours; give picture 0 as a palette-indexed PNG";
          return false;
        }
        entry = static_cast<uint8_t>(index.size());
        out.palette[size_t{entry} * 3] = static_cast<uint8_t>(c >> 12);
        out.palette[size_t{entry} * 3 + 1] = static_cast<uint8_t>(c >> 6 & 63);
        out.palette[size_t{entry} * 3 + 2] = static_cast<uint8_t>(c & 63);
      }
      found = index.emplace(c, entry).first;
    }
    out.pixels[p] = found->second;
  }
  return true;
}

int Pack(const std::vector<std::string>& args) {
  std::string error = OutputProblem(args[4], DataFile, {args.begin(), args.begin() + 4});
  if (!error.empty()) {
    Report(error);
    return dubla::ExitFailed;
  }
  std::vector<uint8_t> module;
  if (!ReadFile(args[0], files::InputKind::Module, module, error)) {
    Report(error);
    return dubla::ExitFailed;
  }
  const bool loads = LoadsAsModule(module, error);
  StopIfInterrupted(args[0]);
  if (!loads) {
    Report(args[0] + ": " + error);
    return dubla::ExitFailed;
  }
  datafile::Pictures pictures;
  for (size_t n = 0; n < dubla::PictureCount; ++n) {
    pack::Image image;
    const std::string& path = args[1 + n];
    const bool read = pack::ReadPng(path, image, error);
    StopIfInterrupted(path);
    if (!read || !ToPicture(path, image, n ? &pictures[0] : nullptr, pictures[n], error)) {
      Report(error);
      return dubla::ExitFailed;
    }
  }
  std::vector<uint8_t> file;
  if (!datafile::Build(module, pictures, file, error)) {
    Report(args[0] + ": " + error);
    return dubla::ExitFailed;
  }
  StopIfInterrupted(args[4]);
  if (!WriteFile(args[4], file, error)) {
    Report(error);
    return dubla::ExitFailed;
  }
  return 0;
}

int Unpack(const std::vector<std::string>& args) {
  std::string error;
  std::vector<uint8_t> file, module;
  datafile::Pictures pictures;
  if (!ReadFile(args[0], files::InputKind::DataFile, file, error) || !datafile::Split(file, module, pictures, error)) {
    Report(error.find(args[0]) == 0 ? error : args[0] + ": " + error);
    return dubla::ExitFailed;
  }
  const std::filesystem::path dir(args[1]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string modulePath = (dir / (datafile::IsS3m(module) ? "module.s3m" : "module.mod")).string();
  std::vector<std::string> pictureNames;
  for (size_t n = 0; n < dubla::PictureCount; ++n)
    pictureNames.push_back((dir / ("picture" + std::to_string(n) + ".png")).string());
  error = OutputProblem(modulePath, files::ModuleFile, {args[0]});
  for (size_t n = 0; error.empty() && n < dubla::PictureCount; ++n)
    error = OutputProblem(pictureNames[n], files::PngFile, {args[0]});
  if (!error.empty()) {
    Report(error);
    return dubla::ExitFailed;
  }
  StopIfInterrupted(modulePath);
  bool ok = WriteFile(modulePath, module, error);
  for (size_t n = 0; ok && n < dubla::PictureCount; ++n) {
    StopIfInterrupted(pictureNames[n]);
    ok = pack::WriteIndexedPng(pictureNames[n], pictures[n].pixels.data(), Width, Height, pictures[n].palette.data(),
                               error);
  }
  if (!ok) {
    Report(error);
    return dubla::ExitFailed;
  }
  return 0;
}

// The command and its file names; false, having said why, for a usage
// error; `exit` set for --help and --version.
bool ParseArguments(int argc, char** argv, std::vector<std::string>& words, bool& exit) {
  constexpr host::ShortOption Shorts[] = {{'h', "--help"}, {'V', "--version"}};
  host::CommandLine line({argv + 1, argv + argc}, Shorts);
  std::string error;
  exit = false;
  while (!exit && line.Next(error)) {
    if (line.Positional()) {
      words.emplace_back(line.Name());
    } else if (line.Name() == "--help" && line.Flag(error)) {
      std::printf("%s%s", UsageLines, Help.c_str());
      exit = true;
    } else if (line.Name() == "--version" && line.Flag(error)) {
      build::PrintVersion("dubla-pack");
      exit = true;
    } else if (error.empty()) {
      error = "unknown option " + std::string(line.Name());
    }
    if (!error.empty()) break;
  }
  if (error.empty() && !exit) {
    const size_t files = words.empty() ? 0 : words.size() - 1;
    const std::string command = words.empty() ? "" : words[0];
    if (command.empty())
      error = "no command: pack or unpack";
    else if (command != "pack" && command != "unpack")
      error = "unknown command " + command + ": pack or unpack";
    else if (files != (command == "pack" ? 5 : 2))
      error = command + " takes " + (command == "pack" ? "5" : "2") + " file names, not " + std::to_string(files);
    // The names of the usage line, for an empty one.
    constexpr const char* PackNames[] = {"MODULE", "PICTURE0.png", "PICTURE1.png", "PICTURE2.png", "OUT.dat"};
    constexpr const char* UnpackNames[] = {"DATA.dat", "OUTDIR"};
    for (size_t i = 0; error.empty() && i < files; ++i)
      error = files::EmptyPathError(command == "pack" ? PackNames[i] : UnpackNames[i], words[i + 1]);
  }
  if (!error.empty()) host::UsageError("dubla-pack", UsageLines, error);
  return error.empty();
}

}  // namespace

int main(int argc, char** argv) {
  files::CatchInterrupts();
  std::vector<std::string> words;
  bool exit = false;
  if (!ParseArguments(argc, argv, words, exit)) return dubla::ExitUsage;
  if (exit) return 0;
  const std::vector<std::string> files(words.begin() + 1, words.end());
  return words[0] == "pack" ? Pack(files) : Unpack(files);
}

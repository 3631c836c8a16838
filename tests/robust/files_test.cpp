// The shared input reader, output files, number parsing and command-line reader at their edges.
#include "support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio/wav_writer.h"
#include "files/input_file.h"
#include "files/interrupt_signal.h"
#include "files/output_file.h"
#include "files/path_check.h"
#include "host/command_line.h"
#include "host/numbers.h"

namespace {

namespace fs = std::filesystem;
using files::InputKind;
using files::ReadResult;

// Checks file reading, output files, number parsing and the command-line reader against real
// files, devices and a pipe, comparing the exact refusal texts as well as the results. Tests on
// the fixture each get their own temporary folder, and since dir is initialised from folder,
// folder has to be declared first. The interrupt flag is shared by the whole process, so the test
// that raises it also lowers it. The number and command-line tests need no folder and run tables
// of inputs through the parsers.
struct FilesTest : ::testing::Test {
  support::TempFolder folder{"files"};
  fs::path dir = folder.path();
  // Sorted because directory iteration has no fixed order. Every entry is listed, so a leftover
  // temporary file shows up in the comparison too.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

using support::ReadText;

// What stands in an output's place decides whether it may be replaced: a
// file of the kind, an empty one, a device; never another kind, said by name.
TEST_F(FilesTest, AFileOfAnotherKindIsNeverReplaced) {
  // Overlays text on filler at a given offset. As many bytes are replaced as are put in, so the
  // size stays 1200, enough for a tag at 1080 to 1083. An offset beyond the size would throw.
  const auto with = [](size_t at, std::string_view text, size_t size = 1200) {
    std::string bytes(size, 'x');
    bytes.replace(at, text.size(), text);
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
    const files::FileKind& kind;
    std::string why;
  } cases[] = {
      {"WAV as WAV", with(0, "RIFF....WAVEfmt "), files::WavFile, ""},
      {"RF64 as WAV", with(0, "RF64....WAVE"), files::WavFile, ""},
      {"empty as WAV", "", files::WavFile, ""},
      {"S3M as WAV", with(44, "SCRM"), files::WavFile, "it is a MOD or S3M module, not a WAV file"},
      {"MOD as WAV", with(1080, "M.K."), files::WavFile, "it is a MOD or S3M module, not a WAV file"},
      {"8-channel MOD as PNG", with(1080, "8CHN"), files::PngFile, "it is a MOD or S3M module, not a PNG picture"},
      {"PNG as WAV", with(0, "\x89PNG\r\n\x1a\n"), files::WavFile, "it is a PNG picture, not a WAV file"},
      {"text as WAV", std::string(2000, 't'), files::WavFile, "it is not a WAV file"},
      {"short text as module", "notes", files::ModuleFile, "it is not a MOD or S3M module"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "file";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // ReplaceProblem looks. Opening also truncates what the previous case left.
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(files::ReplaceProblem(file.string(), c.kind), c.why) << c.name;
  }
  EXPECT_EQ(files::ReplaceProblem((dir / "missing").string(), files::WavFile), "");
  EXPECT_EQ(files::ReplaceProblem("/dev/null", files::PngFile), "");
  // The same file through a link, by device and inode.
  fs::create_symlink(dir / "file", dir / "link");
  // The file still holds the last case's bytes; its contents play no part here.
  EXPECT_TRUE(files::SameFile((dir / "link").string(), (dir / "file").string()));
  EXPECT_FALSE(files::SameFile((dir / "file").string(), (dir / "missing").string()));
}

TEST_F(FilesTest, InputsOfEveryShape) {
  std::ofstream(dir / "small") << "abc";
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path;
    InputKind kind;
    ReadResult result;
    std::string why;
    size_t size;
  };
  // An empty input counts as read, with size 0. /dev/zero never ends, so the size limit has to act
  // during reading, and /proc/self/mem opens but fails at its first read, which tests the read
  // error apart from the open error.
  const Case cases[] = {
      {(dir / "small").string(), InputKind::Module, ReadResult::Ok, "", 3},
      {(dir / "folder").string(), InputKind::Module, ReadResult::Failed, "it is a folder", 0},
      {(dir / "missing").string(), InputKind::Picture, ReadResult::Failed, "No such file or directory", 0},
      {"/dev/zero", InputKind::DataFile, ReadResult::Failed, "larger than the 16 MiB a data file may have", 0},
      {"/dev/null", InputKind::Module, ReadResult::Ok, "", 0},
      {"/proc/self/mem", InputKind::Module, ReadResult::Failed, "Input/output error", 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_EQ(files::ReadInput(c.path, c.kind, bytes, why), c.result) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    if (c.result == ReadResult::Ok) {
      EXPECT_EQ(bytes.size(), c.size) << c.path;
    }
  }
}

TEST_F(FilesTest, ReadingStopsAtCtrlC) {
  // Stands for a Ctrl-C that came before the read; the endless device has no end of file that
  // could finish it instead.
  files::interruptRequested = 1;
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_EQ(files::ReadInput("/dev/zero", InputKind::Module, bytes, why), ReadResult::Interrupted);
  // Left set, the flag would interrupt reads in later tests of this process. The check above is an
  // EXPECT, so this line runs even when it fails.
  files::interruptRequested = 0;
}

TEST_F(FilesTest, OutputAppearsOnlyWhenCommitted) {
  const fs::path target = dir / "out.bin";
  std::string why;
  {
    files::OutputFile out;
    ASSERT_TRUE(out.Open(target.string(), why)) << why;
    out.Write("partial", 7);
    EXPECT_FALSE(fs::exists(target));
  }  // dropped: the partial goes
  // An empty folder shows that the unfinished data is gone under any name, not just the target's.
  EXPECT_EQ(Listing(), std::vector<std::string>{});

  ASSERT_TRUE(files::WriteWholeFile(target.string(), "old", 3, why)) << why;
  // Replace::No refuses even though the call before it made the file; the next call, with the
  // default, replaces the same file.
  EXPECT_FALSE(files::WriteWholeFile(target.string(), "new", 3, why, files::Replace::No));
  EXPECT_EQ(why, "it exists already");
  EXPECT_EQ(ReadText(target), "old");
  ASSERT_TRUE(files::WriteWholeFile(target.string(), "new", 3, why)) << why;
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.bin"});

  EXPECT_FALSE(files::WriteWholeFile(dir.string(), "x", 1, why));
  EXPECT_EQ(why, "it is a folder");
  // Missing parent folders are not created on the way.
  EXPECT_FALSE(files::WriteWholeFile((dir / "no/such/x").string(), "x", 1, why));
  EXPECT_EQ(why, "No such file or directory");
  // A device is written in place, and a full one fails at the flush.
  EXPECT_FALSE(files::WriteWholeFile("/dev/full", "x", 1, why));
  EXPECT_EQ(why, "No space left on device");
}

// Into a pipe the WAV goes as a stream: a header with open sizes, then the
// frames, nothing seeked back.
TEST_F(FilesTest, WavIntoAPipeIsAStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string why;
  {
    auto wav = audio::WavWriter::Create("/dev/fd/" + std::to_string(fds[1]), {.rate = 44100}, why);
    ASSERT_TRUE(wav) << why;
    EXPECT_TRUE(wav->Streaming());
    // Two stereo frames of 16-bit samples, 2 * 2 * 2 = 8 bytes, which with the 44-byte header
    // gives the 52 expected below.
    const int16_t frames[4] = {1, -1, 2, -2};
    wav->OnAudio(frames, 2, 44100);
    EXPECT_TRUE(wav->Finish()) << wav->Error();
  }
  // With the last write end closed, a read from an empty pipe returns at once instead of waiting
  // forever. Writing and reading share one thread, so the whole stream has to fit the pipe's
  // buffer.
  close(fds[1]);
  std::vector<uint8_t> got(100);
  got.resize(size_t(read(fds[0], got.data(), got.size())));
  close(fds[0]);
  ASSERT_EQ(got.size(), 44u + 8);
  // Bytes 4 to 7 are the RIFF size and 40 to 43 the data size; all ones mark both as unknown.
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.begin() + 8), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 40, got.begin() + 44), std::vector<uint8_t>(4, 0xFF));
  // Little-endian rate: 0x44 | 0xAC << 8 is 68 + 44032 = 44100.
  EXPECT_EQ(got[24] | got[25] << 8, 44100);
  EXPECT_EQ(got[44], 1);
}

TEST(Numbers, StrictParsing) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  for (const Case& c :
       {Case{"12", 12.0}, Case{"0.5", 0.5}, Case{"1e3", 1000.0}, Case{"", {}}, Case{" 1", {}}, Case{"1s", {}},
        Case{"+1", 1.0}, Case{"1e+3", 1000.0}, Case{"nan", {}}, Case{"inf", {}}, Case{"1e999", {}}, Case{"0x10", {}}})
    EXPECT_EQ(host::ParseDecimal(c.text), c.value) << c.text;
  EXPECT_EQ(host::ParseWhole("655360"), 655360u);
  // The long number is 2 to the 64th, one more than an unsigned 64-bit integer holds, so it must
  // be refused rather than wrap to 0.
  for (const char* bad : {"0.5", "-1", "1e6", "18446744073709551616", ""})
    EXPECT_EQ(host::ParseWhole(bad), std::nullopt) << bad;
  // A limit shorter than one timer clock would mean none at all.
  EXPECT_EQ(host::SecondsToClocks(1, 3600), 1193182u);
  // At 1193182 clocks a second, 1e-7 s is about 0.12 of a clock. 3601 is just over the maximum
  // passed in, and NaN needs care because every ordered comparison with it is false.
  for (const double bad : {0.0, -1.0, 1e-7, 1e-300, 3601.0, double(NAN), double(INFINITY)})
    EXPECT_EQ(host::SecondsToClocks(bad, 3600), std::nullopt) << bad;
  // At four bytes a frame, an hour at 192 kHz is 2,764,800,000 bytes, which a 32-bit size can
  // state; a day is 66,355,200,000.
  EXPECT_TRUE(audio::WavHolds(3600, 192000));
  EXPECT_FALSE(audio::WavHolds(24 * 3600, 192000));
}

// Each argument as the reader hands it on: "=NAME" for an option (with
// "=VALUE" taken by Value for the names in `valued`), the text for a file
// name, "!ERROR" where it stops.
std::string Read(const std::vector<std::string>& args) {
  constexpr host::ShortOption Shorts[] = {{'h', "--help"}, {'r', "--recursive"}, {'o', "--out"}};
  host::CommandLine line(args, Shorts);
  std::string out, error;
  // Next returns false both at the end and on an error, so the error text is what tells them apart
  // afterwards.
  while (line.Next(error)) {
    if (!line.Positional()) out += '=';
    out += line.Name();
    if (!line.Positional() && line.Name() == "--out") {
      const std::optional<std::string_view> value = line.Value(error);
      // Leaves before the space is added, so the error follows the option name directly, as in
      // "=--out!--out needs a value".
      if (!value) break;
      out += '=';
      out += *value;
    } else if (!line.Positional() && !line.Flag(error)) {
      break;
    }
    // The space marks an argument as finished. An error from Next therefore comes after a space,
    // one from Value or Flag does not.
    out += " ";
  }
  return error.empty() ? out : out + "!" + error;
}

TEST(CommandLineReader, OneGrammar) {
  struct Case {
    std::vector<std::string> args;
    std::string read;
  };
  // In the fourth case --out takes "-r" as its value despite the dash, the first "--" ends the
  // options, and "-h" and the second "--" are then plain names. In the last, -o at the end of
  // "-ho" takes the whole next argument, "-rx".
  for (const Case& c : {
           Case{{"-h", "a", "-"}, "=--help a - "},
           Case{{"-hr", "-x"}, "=--help =--recursive !unknown option -x"},
           Case{{"--out=d", "--help=1"}, "=--out=d =--help!--help takes no value"},
           Case{{"--out", "-r", "--", "-h", "--"}, "=--out=-r -h -- "},
           Case{{"--out"}, "=--out!--out needs a value"},
           // A short option's value attached, alone or after flags, or apart.
           Case{{"-od", "-rod", "-o", "d"}, "=--out=d =--recursive =--out=d =--out=d "},
           Case{{"-ho", "-rx"}, "=--help =--out=-rx "},
       })
    EXPECT_EQ(Read(c.args), c.read) << c.args[0];
}

}  // namespace

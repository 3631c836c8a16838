// dubla-play loses no file: the WAV names of a run never meet, nothing that
// exists is replaced without --force, a command line that would lose a file
// is refused before anything is made; and it works in pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/play_command.h"
#include "support/reaction.h"
#include "support/shared_sample.h"

namespace dubla_play {
namespace {

using Careful = CommandLine;

// A user's WAV of 100 bytes.
Bytes OldWav() {
  Bytes wav(100, 7);
  for (size_t i = 0; i < 4; ++i) wav[i] = uint8_t("RIFF"[i]), wav[8 + i] = uint8_t("WAVE"[i]);
  return wav;
}

struct FileCase {
  // run in a folder holding a.mod, A.MOD, b.mod, x/t.mod, y/t.mod, y/t.s3m, mod.intro, mod.title, keep.wav and
  // .hidden/h.mod
  std::string args;
  int code;
  std::vector<std::string> made;  // files the run adds
  std::string message;            // a part of standard error
};

TEST_F(Careful, NoFileIsLost) {
  const std::vector<FileCase> cases = {
      // A shell's *.mod after --wav: the first module would be the output.
      {"--wav a.mod b.mod", 1, {}, "dubla-play: a.mod: not replaced: it is a MOD or S3M module, not a WAV file"},
      {"--force --wav a.mod b.mod", 1, {}, "dubla-play: a.mod: not replaced: it is a MOD or S3M module, not a WAV"},
      {"--wav a.mod b.mod mod.intro", 2, {}, "--wav a.mod is a file, for one input; 2 inputs need a folder"},
      {"--force --wav a.mod a.mod", 1, {}, "dubla-play: a.mod: it is the input being rendered"},
      {"--wav keep.wav a.mod", 1, {}, "dubla-play: keep.wav: exists already (--force replaces it)"},
      {"--wav one.wav a.mod b.mod", 2, {}, "2 inputs need a folder (one that exists, or one.wav/)"},
      {"--wav - a.mod b.mod", 2, {}, "--wav - streams one WAV: it takes one input, not 2"},
      {"--wav out/ x/t.mod y/t.mod y/t.s3m",
       0,
       {"out/t.mod-2.wav", "out/t.mod.wav", "out/t.s3m.wav"},
       "out/t.mod-2.wav"},
      {"--wav out/ mod.intro mod.title", 0, {"out/mod.intro.wav", "out/mod.title.wav"}, "out/mod.title.wav  0:00.500"},
      {"--wav out/ a.mod a.mod", 0, {"out/a.mod-2.wav", "out/a.mod.wav"}, ""},
      // Many disks ignore letter case: A.MOD's WAV would replace a.mod's.
      {"--wav out/ a.mod A.MOD", 0, {"out/A.MOD-2.wav", "out/a.mod.wav"}, "out/A.MOD-2.wav"},
      {"--wav x a.mod", 0, {"x/a.mod.wav"}, ""},  // an existing folder
      {"--wav new.wav a.mod", 0, {"new.wav"}, "new.wav  0:00.500"},
      {"--wav - a.mod", 0, {}, ""},
      {"--wav out/ y", 0, {"out/t.mod.wav", "out/t.s3m.wav"}, ""},
      // Nothing from the hidden folder.
      {"--wav out/ -r .",
       0,
       {"out/A.MOD.wav", "out/a.mod-2.wav", "out/b.mod.wav", "out/mod.intro.wav", "out/mod.title.wav",
        "out/t.mod-2.wav", "out/t.mod.wav", "out/t.s3m.wav"},
       ""},
      // A device is no file to keep: written without --force.
      {"--wav /dev/null a.mod", 0, {}, ""},
      {"--wav out/ empty", 1, {}, "dubla-play: empty: no MOD or S3M file in it (-r looks below it)"},
      {"--wav out/ nothing.mod a.mod", 1, {"out/a.mod.wav"}, "nothing.mod: cannot be read: No such file or directory"},
      // Inputs that never end or cannot be read: one line each, the others still rendered.
      {"--wav out/ /dev/zero a.mod",
       1,
       {"out/a.mod.wav"},
       "dubla-play: /dev/zero: cannot be read: larger than the 64 MiB a module may have"},
      // Several at once: the lines in the inputs' order.
      {"-j 3 --wav out/ nothing.mod y a.mod",
       1,
       {"out/a.mod.wav", "out/t.mod.wav", "out/t.s3m.wav"},
       "dubla-play: nothing.mod: cannot be read: No such file or directory\nout/t.mod.wav  0:00.500\n"
       "out/t.s3m.wav  0:00.500\nout/a.mod.wav  0:00.500\n"},
      {"--jobs 0 --wav out/ a.mod", 2, {}, "--jobs wants a whole number of renders at once, 1 to 1024, not 0"},
      {"--info /proc/self/mem", 1, {}, "dubla-play: /proc/self/mem: cannot be read: Input/output error"},
      {"-i a.mod", 2, {}, "dubla-play: unknown option -i\nusage: dubla-play"},
      {"--bogus a.mod", 2, {}, "dubla-play: unknown option --bogus\nusage: dubla-play"},
  };
  const std::vector<std::string> given = {".hidden/h.mod", "A.MOD",     "a.mod",   "b.mod",   "keep.wav",
                                          "mod.intro",     "mod.title", "x/t.mod", "y/t.mod", "y/t.s3m"};
  for (const FileCase& c : cases) {
    fs::remove_all(dir_);
    for (const std::string& name : given) Write(name, name == "keep.wav" ? OldWav() : Song());
    fs::create_directories(dir_ / "empty");
    const Outcome r = Play("--seconds 0.5 --rate 8000 " + c.args);
    SCOPED_TRACE(c.args + "\n" + r.err);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos);
    std::vector<std::string> expected = given;
    expected.insert(expected.end(), c.made.begin(), c.made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(), expected);
    // What was there is as it was.
    for (const std::string& name : given)
      EXPECT_EQ(support::ReadText((dir_ / name).string()).size(), name == "keep.wav" ? 100 : Song().size()) << name;
  }
}

mode_t Mode(const fs::path& file) {
  struct stat s {};
  return stat(file.c_str(), &s) == 0 ? s.st_mode & 07777 : 0;
}

// A new WAV gets the mode any program's new file gets (0666 less the
// umask), a replaced one keeps its own.
TEST_F(Careful, ForceReplacesAFileKeepingItsMode) {
  Write("keep.wav", OldWav());
  ASSERT_EQ(chmod((dir_ / "keep.wav").c_str(), 0604), 0);
  const std::string a = Write("a.mod", Song());
  const Outcome r = Play("--force --seconds 0.5 --rate 8000 --wav keep.wav a.mod", "umask 077 &&");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir_ / "keep.wav"), 44u + 4000 * 4);
  EXPECT_EQ(Mode(dir_ / "keep.wav"), 0604u);
  for (const auto& [umask, mode] : {std::pair{"002", 0664u}, std::pair{"027", 0640u}}) {
    const Outcome made = Play("--seconds 0.5 --rate 8000 --wav new.wav a.mod", std::string("umask ") + umask + " &&");
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(Mode(dir_ / "new.wav"), mode) << "umask " << umask;
    fs::remove(dir_ / "new.wav");
  }
}

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint32_t dataSize = 0;  // as the header says
  size_t bytes = 0;       // sound bytes that came
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A WAV read the way a streaming reader does: chunk by chunk, never seeking,
// the sound to the end of the stream.
bool ReadWavStream(FILE* in, Wav& wav) {
  uint8_t riff[12];
  if (fread(riff, 1, 12, in) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  for (uint8_t chunk[8]; fread(chunk, 1, 8, in) == 8;) {
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      wav.dataSize = size;
      char block[4096];
      for (size_t n; (n = fread(block, 1, sizeof block, in)) > 0;) wav.bytes += n;
      return true;
    }
    std::vector<uint8_t> body(size);
    if (fread(body.data(), 1, size, in) != size) return false;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      wav.channels = uint16_t(body[2] | body[3] << 8);
      wav.rate = Le32(body.data() + 4);
    }
  }
  return false;
}

// --wav - streams into a pipe; - reads the module from one; nothing but the
// WAV comes on standard output, and no file named "-" is made.
TEST_F(Careful, PipesInAndOut) {
  const std::string a = Write("a.mod", Song());
  const std::string command =
      "cd " + dir_.string() + " && " + DUBLA_PLAY + " --seconds 0.5 --rate 8000 --wav - - <a.mod 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  Wav wav;
  EXPECT_TRUE(ReadWavStream(pipe, wav));
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wav.rate, 8000u);
  EXPECT_EQ(wav.channels, 2u);
  EXPECT_EQ(wav.dataSize, 0xFFFFFFFFu);  // "until the end"
  EXPECT_EQ(wav.bytes, 4000u * 4);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.mod"}));
  // A FIFO named by --wav is written as it is, without --force, and its
  // reader gets the whole WAV.
  const fs::path fifo = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Wav fromFifo;
  std::atomic<bool> read = false;
  std::thread reader([&] {
    if (FILE* in = std::fopen(fifo.c_str(), "rb")) {
      ReadWavStream(in, fromFifo);
      std::fclose(in);
    }
    read = true;
  });
  const Outcome written = Play("--seconds 0.5 --rate 8000 --wav fifo.wav a.mod");
  // A reader still waiting for a writer is let go.
  while (!read) {
    if (const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_EQ(written.code, 0) << written.err;
  EXPECT_EQ(fromFifo.rate, 8000u);
  EXPECT_EQ(fromFifo.bytes, 4000u * 4);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.mod", "fifo.wav"}));
  // - as the input of --info, with the limit that --seconds sets.
  const Outcome r = Play("--info --json --seconds 2 -", "", a);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"length_seconds\":2.0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"reason\":\"time limit\""), std::string::npos) << r.out;
}

// File names reach the terminal with their control bytes escaped; a
// module's title and instrument names with them as blanks.
TEST_F(Careful, NamesAreShownWithoutTheirControlCharacters) {
  const Outcome r = Play("--info \"$(printf 'bad\\033[2Jname.mod')\"");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "dubla-play: bad\\x1b[2Jname.mod: cannot be read: No such file or directory\n");
  ModFile m;
  m.samples = {ModSample{.lengthWords = 32, .name = "beep\a"}};
  Bytes song = m.Build();
  std::memcpy(song.data(), "t\x1b[2Jt", 7);
  Write("a.mod", song);
  const Outcome info = Play("--info a.mod");
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"t [2Jt\""), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find('\x1b'), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find('\a'), std::string::npos) << info.out;
}

}  // namespace
}  // namespace dubla_play

namespace dubla_play {
namespace {

// dubla-play started in the test's folder, its standard error kept, its
// standard input `input` (or nothing).
pid_t Start(const fs::path& dir, const std::string& args, int input) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (input >= 0) dup2(input, STDIN_FILENO);
    const std::string command = "cd " + dir.string() + " && exec " + DUBLA_PLAY + " " + args + " >/dev/null 2>" +
                                dir.string() + ".stderr" + (input >= 0 ? "" : " </dev/null");
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Whether dubla-play itself (no longer the shell) now catches Ctrl+C: a
// signal before that would end it the default way.
bool CatchesCtrlC(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  if (fs::read_symlink(proc + "/exe", error).filename() != fs::path(DUBLA_PLAY).filename()) return false;
  const std::string status = support::ReadText(proc + "/status");
  const size_t at = status.find("SigCgt:\t");
  return at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct InterruptCase {
  std::string args;
  std::vector<std::string> made;
  std::string message;  // a part of standard error; empty: nothing is said
};

// Ctrl+C while a song is described, while an input that never comes is
// opened or read from a pipe that is slow to give it, and while a WAV is
// rendered: exit 130 at once, and what was rendered kept as a valid WAV,
// said so.
TEST_F(Careful, CtrlCEndsEveryWait) {
  const std::vector<InterruptCase> cases = {
      // Four hours of song analysed a file: a second or so each.
      {"--info --loops 0 --seconds 1000000 a.mod a.mod a.mod a.mod", {}, ""},
      {"--wav out.wav fifo", {}, ""},
      {"--info -", {}, ""},  // standard input: a pipe nothing has come through yet
      {"--wav out.wav --rate 8000 --loops 0 --seconds 1000000 a.mod", {"out.wav"}, "out.wav: interrupted: the first "},
      // Several at once: no partial file kept.
      {"-j 2 --wav out/ --rate 8000 --loops 0 --seconds 1000000 a.mod a.mod",
       {},
       "dubla-play: out/a.mod.wav: interrupted: not kept\ndubla-play: out/a.mod-2.wav: interrupted: not kept\n"},
      // 99 instruments on one 63 MB sample: seconds of upload to the card.
      {"--wav out.wav shared.s3m", {}, ""},
      {"--info shared.s3m shared.s3m shared.s3m shared.s3m shared.s3m shared.s3m shared.s3m shared.s3m", {}, ""},
  };
  const Bytes shared = dubla::testing::SharedSampleS3m(99, 63'000'000);
  for (const InterruptCase& c : cases) {
    fs::remove_all(dir_);
    Write("a.mod", Song());
    if (c.args.find("shared.s3m") != std::string::npos) Write("shared.s3m", shared);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    int slow[2];
    ASSERT_EQ(pipe(slow), 0);
    const pid_t pid = Start(dir_, c.args, slow[0]);
    close(slow[0]);
    for (int tries = 0; tries < 6000 && !CatchesCtrlC(pid); ++tries) usleep(10000);
    usleep(300000);
    // Its own reaction: what a loaded machine kept it, or this test, waiting
    // for a processor is not counted.
    support::Reaction reaction(pid);
    kill(pid, SIGINT);
    // The pipe ends only after the time the program has to end in.
    const std::optional<double> reactedMs = reaction.Ended(std::chrono::milliseconds(2500));
    close(slow[1]);
    if (!reactedMs) kill(pid, SIGKILL);  // the failure reported, not a hang
    const int code = ExitCode(pid);
    const std::string err = support::ReadText(dir_.string() + ".stderr");
    SCOPED_TRACE(c.args + "\n" + err);
    EXPECT_EQ(code, 130);
    ASSERT_TRUE(reactedMs) << "not ended";
    EXPECT_LT(*reactedMs, 200) << "of " << reaction.wallMs << " ms, " << reaction.queuedMs << " ms queued";
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos);
    }
    std::vector<std::string> expected = {"a.mod", "fifo"};
    if (fs::exists(dir_ / "shared.s3m")) expected.push_back("shared.s3m");
    expected.insert(expected.end(), c.made.begin(), c.made.end());
    EXPECT_EQ(Listing(), expected);
    if (c.made.empty()) continue;
    // The header's sizes agree with the file.
    const std::string wav = support::ReadText((dir_ / "out.wav").string());
    ASSERT_GT(wav.size(), 44u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(wav.data());
    EXPECT_EQ(Le32(bytes + 4), wav.size() - 8);
    EXPECT_EQ(Le32(bytes + 24), 8000u);
    EXPECT_EQ(Le32(bytes + 40), wav.size() - 44);
  }
  fs::remove(dir_.string() + ".stderr");
}

}  // namespace
}  // namespace dubla_play

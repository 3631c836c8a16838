// The programs at the edges, run as a user would run them: device files, a
// folder, a closed pipe, signals, limits that would vanish, a hostile PNG,
// names with escapes, a full disk. Each case: its exit code, its message and
// the files it leaves behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/run.h"
#include "support/shared_sample.h"
#include "support/test_data.h"

namespace {

namespace fs = std::filesystem;

using support::Listing;
using support::ReadText;
using support::WriteBytes;

uint32_t Le32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// A PNG of a 320x200 palette picture whose zTXt chunk claims 2 GB: 141 bytes.
std::vector<uint8_t> HostilePng() {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,   0, 0, 13, 'I', 'H', 'D',
                            'R',  0,   0,   1,   64,   0,    0,    0,    200, 8, 3, 0,  0,   0};
  // The checksum covers the chunk's type and data, 4 + 13 bytes from offset 12, but not its length
  // field. It has to be right, or a reader could refuse the file at the header and not get as far
  // as the oversized chunk.
  const uLong crc = crc32(0, b.data() + 12, 17);
  for (int shift : {24, 16, 8, 0}) b.push_back(uint8_t(crc >> shift));
  // The length 0x7FFFFFF0 is 15 below the largest a PNG chunk may have, so the number alone is no
  // format error. After these 8 bytes the file is 41 bytes long, and the resize adds just 100 of
  // the 2147483632 claimed.
  const uint8_t chunk[] = {0x7F, 0xFF, 0xFF, 0xF0, 'z', 'T', 'X', 't'};
  b.insert(b.end(), std::begin(chunk), std::end(chunk));
  b.resize(141, 'x');
  return b;
}

struct EdgesTest : ::testing::Test {
  support::TempFolder folder{"edges"};
  fs::path dir = folder.path();
  std::string err;  // the last run's standard error
  void SetUp() override {
    fs::create_directories(dir / "out");
    WriteBytes(dir / "show.dat", support::DataFile());
    WriteBytes(dir / "endless.dat", support::DataFile(8));  // never reaches the show's cues
    WriteBytes(dir / "hostile.png", HostilePng());
    WriteBytes(dir / "shared.s3m", dubla::testing::SharedSampleS3m(99, 160000));
    // Stand-ins for ffmpeg: one that fails at once, one that notes its arguments.
    Script(dir / "failing/ffmpeg", "exit 1\n");
    Script(dir / "echoing/ffmpeg", "echo \"$@\" >>" + (dir / "args").string() + "\ncat >/dev/null\n");
    ASSERT_EQ(Run(std::string(DUBLA_PACK) + " unpack " + (dir / "show.dat").string() + " " + (dir / "parts").string()),
              0);
  }
  static void Script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  // Runs a bash command line; its standard error into `err`.
  int Run(const std::string& command) {
    const support::Outcome outcome = support::Run("bash -c '" + command + "'");
    err = outcome.err;
    return outcome.code;
  }
  // Starts a command line without waiting; its output dropped, its error
  // into the file `err`.
  pid_t Start(const std::string& command) const {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", ("exec " + command + " >/dev/null 2>" + (dir / "err").string()).c_str(), nullptr);
      _exit(127);
    }
    return pid;
  }
  // Waits, up to a minute however loaded the machine, until `ready`.
  template <typename Ready>
  static bool WaitUntil(const Ready& ready) {
    for (int tries = 0; tries < 60'000; ++tries) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string Expand(std::string text) const {
    const std::pair<std::string, std::string> names[] = {
        {"{record}", DUBLA_RECORD},
        {"{pack}", DUBLA_PACK},
        {"{play}", DUBLA_PLAY},
        {"{dir}", dir.string()},
        // Root reads any file: as root, run as nobody.
        {"{as a user}", geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups" : ""},
        {"{pictures}", (dir / "parts/picture0.png").string() + " " + (dir / "parts/picture1.png").string() + " " +
                           (dir / "parts/picture2.png").string()},
    };
    for (const auto& [key, value] : names)
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
  }
};

struct Edge {
  const char* name;
  const char* command;  // bash, with {record} {pack} {play} {dir} {pictures} {as a user}
  int code;
  const char* says;               // the first line on stderr
  std::vector<std::string> left;  // in {dir}/out
};

TEST_F(EdgesTest, EveryCaseEndsWithItsCodeItsLineAndItsFiles) {
  const std::string record = "{record} --out {dir}/out --frames none ";
  const std::string pack = "{pack} pack {dir}/parts/module.mod {pictures} ";
  const std::vector<std::string> all = {"audio.wav", "console.txt", "timeline.tsv"};
  const std::vector<std::string> noCard = {"console.txt", "timeline.tsv"};
  std::vector<Edge> cases = {
      {"data file /dev/zero",
       "{record} --out {dir}/out --data /dev/zero",
       2,
       "dubla-record: --data /dev/zero: is not a regular file",
       {}},
      {"data file a folder",
       "{record} --out {dir}/out --data {dir}",
       2,
       "dubla-record: --data {dir}: is a folder, not a data file",
       {}},
      {"data file unreadable",
       "{record} --out {dir}/out --data /proc/self/mem",
       1,
       "dubla-record: /proc/self/mem: Input/output error",
       {}},
      {"module /dev/zero",
       "{pack} pack /dev/zero {pictures} {dir}/out/x.dat",
       1,
       "dubla-pack: /dev/zero: larger than the 64 MiB a module may have",
       {}},
      {"module empty",
       "{pack} pack /dev/null {pictures} {dir}/out/x.dat",
       1,
       "dubla-pack: /dev/null: not a MOD or S3M module",
       {}},
      {"module a picture",
       "{pack} pack {dir}/hostile.png {pictures} {dir}/out/x.dat",
       1,
       "dubla-pack: {dir}/hostile.png: not a MOD or S3M module",
       {}},
      {"hostile PNG, 2 GB chunk",
       "{pack} pack {dir}/parts/module.mod {dir}/hostile.png {dir}/parts/picture1.png "
       "{dir}/parts/picture2.png {dir}/out/x.dat",
       1,
       "dubla-pack: {dir}/hostile.png: unreadable PNG (the file ends early)",
       {}},
      {"output a full device",
       "{pack} pack {dir}/parts/module.mod {pictures} /dev/full",
       1,
       "dubla-pack: /dev/full: cannot write: No space left on device",
       {}},
      {"output a folder",
       "{pack} pack {dir}/parts/module.mod {pictures} {dir}/out",
       1,
       "dubla-pack: {dir}/out: cannot write: it is a folder",
       {}},
      {"packed", "{pack} pack {dir}/parts/module.mod {pictures} {dir}/out/x.dat", 0, "", {"x.dat"}},
      {"closed pipe", "{record} --out {dir}/out --frames none --data {dir}/show.dat | head -c 1; exit ${PIPESTATUS[0]}",
       141, "dubla-record: standard output was closed at ", all},
      {"Ctrl+C",
       "{record} --out {dir}/out --frames none --no-card --max-seconds 0 --data {dir}/endless.dat & "
       "sleep 0.3; kill -INT $!; wait $!",
       130, "dubla-record: interrupted at ", noCard},
      {"SIGTERM",
       "{record} --out {dir}/out --frames none --no-card --max-seconds 0 --data {dir}/endless.dat & "
       "sleep 0.3; kill -TERM $!; wait $!",
       143, "dubla-record: interrupted at ", noCard},
      {"seconds under a tick",
       "{record} --out {dir}/out --max-seconds 1e-7",
       2,
       "dubla-record: --max-seconds 1e-7 is shorter than one tick of the timer; 0 means no limit",
       {}},
      {"seconds far under a tick",
       "{record} --out {dir}/out --max-seconds 1e-300",
       2,
       "dubla-record: --max-seconds 1e-300 is shorter than one tick of the timer; 0 means no limit",
       {}},
      {"seconds nan",
       "{record} --out {dir}/out --max-seconds nan",
       2,
       "dubla-record: --max-seconds wants 0 (no limit) or a number of seconds up to 1e7, not nan",
       {}},
      {"seconds inf",
       "{record} --out {dir}/out --max-seconds inf",
       2,
       "dubla-record: --max-seconds wants 0 (no limit) or a number of seconds up to 1e7, not inf",
       {}},
      {"heap half a byte",
       "{record} --out {dir}/out --heap-limit 0.5",
       2,
       "dubla-record: --heap-limit wants a whole number of bytes, not 0.5",
       {}},
      {"heap nan",
       "{record} --out {dir}/out --heap-limit nan",
       2,
       "dubla-record: --heap-limit wants a whole number of bytes, not nan",
       {}},
      {"heap inf",
       "{record} --out {dir}/out --heap-limit inf",
       2,
       "dubla-record: --heap-limit wants a whole number of bytes, not inf",
       {}},
      {"name with escapes",
       "{pack} pack {dir}/$(printf \"a\\033[2Jb\").mod {pictures} {dir}/out/x.dat",
       1,
       "dubla-pack: {dir}/a\\x1b[2Jb.mod: No such file or directory",
       {}},
      {"data name with a line break",
       "{record} --out {dir}/out --data \"{dir}/$(printf \"a\\nb\")\"",
       2,
       "dubla-record: --data {dir}/a\\x0ab: no such file",
       {}},
      {"data file a folder in the show's folder",
       "cd {dir}/out && mkdir dubla.dat && {record} --out {dir}/out/rec --frames none --no-card",
       1,
       "dubla-record: {dir}/out/dubla.dat is a folder, not a data file; the show will not find its data",
       {"rec/console.txt", "rec/timeline.tsv"}},
      // An output that is an input, itself or through a link, or a file of
      // another kind: refused, --force or not, without suggesting it.
      {"data file over a picture",
       "{pack} pack {dir}/parts/module.mod {pictures} {dir}/parts/picture2.png",
       1,
       "dubla-pack: {dir}/parts/picture2.png: not replaced: it is the input {dir}/parts/picture2.png",
       {}},
      {"data file over a link to a picture",
       "ln -s {dir}/parts/picture1.png {dir}/out/link.dat && {pack} pack {dir}/parts/module.mod {pictures} "
       "{dir}/out/link.dat",
       1,
       "dubla-pack: {dir}/out/link.dat: not replaced: it is the input {dir}/parts/picture1.png",
       {"link.dat"}},
      {"data file over a module",
       "cp {dir}/parts/module.mod {dir}/out/m.dat && {pack} pack {dir}/parts/module.mod {pictures} {dir}/out/m.dat",
       1,
       "dubla-pack: {dir}/out/m.dat: not replaced: it is a MOD or S3M module, not a data file",
       {"m.dat"}},
      {"unpacked over a picture of another kind",
       "cp {dir}/parts/module.mod {dir}/out/picture1.png && {pack} unpack {dir}/show.dat {dir}/out",
       1,
       "dubla-pack: {dir}/out/picture1.png: not replaced: it is a MOD or S3M module, not a PNG picture",
       {"picture1.png"}},
      {"WAV over a module, --force",
       "cp {dir}/parts/module.mod {dir}/out/a.mod && cp {dir}/parts/module.mod {dir}/out/b.mod && "
       "{play} --force --wav {dir}/out/a.mod {dir}/out/b.mod",
       1,
       "dubla-play: {dir}/out/a.mod: not replaced: it is a MOD or S3M module, not a WAV file",
       {"a.mod", "b.mod"}},
      {"recording over a module, --force",
       "mkdir {dir}/out/frames && cp {dir}/parts/module.mod {dir}/out/frames/000000001.png && "
       "{record} --out {dir}/out --force --data {dir}/show.dat",
       2,
       "dubla-record: {dir}/out/frames/000000001.png is not replaced: it is a MOD or S3M module, not a PNG picture",
       {"frames/000000001.png"}},
      // One recording per folder, two real processes: the second is refused
      // before it writes anything, --force or not, and the first goes on.
      {"a second recording into the same folder",
       "{record} --out {dir}/out --frames none --no-card --max-seconds 0 --data {dir}/endless.dat 2>/dev/null & "
       "sleep 0.3; {record} --out {dir}/out --force --frames none --data {dir}/show.dat; code=$?; kill -INT $!; "
       "wait $! && exit 9; exit $code",
       1, "dubla-record: {dir}/out: another dubla-record is recording into it", noCard},
      // A picture that never comes: a signal ends the wait, naming that picture.
      {"pack interrupted",
       "mkfifo {dir}/fifo.png; {pack} pack {dir}/parts/module.mod {dir}/parts/picture0.png {dir}/fifo.png "
       "{dir}/parts/picture2.png {dir}/out/x.dat & sleep 0.3; kill -TERM $!; wait $!",
       143,
       "dubla-pack: {dir}/fifo.png: interrupted",
       {}},
      {"recording over its data file, --force",
       "cp {dir}/show.dat {dir}/out/console.txt && {record} --out {dir}/out --force --data {dir}/out/console.txt",
       2,
       "dubla-record: {dir}/out/console.txt is not replaced: it is the input {dir}/out/console.txt",
       {"console.txt"}},
      // An empty name is a usage error, never the working folder.
      {"record --out empty",
       "cd {dir}/out && {record} --out \"\" --data {dir}/show.dat",
       2,
       "dubla-record: an empty name for --out names no file",
       {}},
      {"record --data empty",
       "cd {dir}/out && {record} --data \"\"",
       2,
       "dubla-record: an empty name for --data names no file",
       {}},
      {"unpack into an empty name",
       "cd {dir}/out && {pack} unpack {dir}/show.dat \"\"",
       2,
       "dubla-pack: an empty name for OUTDIR names no file",
       {}},
      {"play an empty name",
       "cd {dir}/out && {play} --wav x.wav \"\"",
       2,
       "dubla-play: an empty name for a module names no file",
       {}},
      {"seconds under a sample",
       "{play} --seconds 0.00001 --wav {dir}/out/x.wav {dir}/parts/module.mod",
       2,
       "dubla-play: --seconds 0.00001 is shorter than one sample at 44100 Hz",
       {}},
      {"data file too large",
       "truncate -s 17M {dir}/big.dat && {record} --out {dir}/out/rec --data {dir}/big.dat",
       2,
       "dubla-record: --data {dir}/big.dat: larger than the 16 MiB a data file may have",
       {}},
      // The temporary name is short: a name of 255 bytes, the most a folder takes, is written.
      {"name of 255 bytes",
       "{play} --seconds 0.1 --wav {dir}/out/$(printf %0251d 0).wav {dir}/parts/module.mod",
       0,
       "",
       {std::string(251, '0') + ".wav"}},
      // A failed video is a failed run; a folder named like an option reaches ffmpeg as a file.
      {"ffmpeg fails",
       "PATH={dir}/failing:$PATH {record} --out {dir}/out --frames none --video --max-seconds 5 --data {dir}/show.dat",
       1, "dubla-record: the video encoder stopped taking frames", all},
      {"a folder named like an option",
       "cd {dir}/out && PATH={dir}/echoing:$PATH {record} --out -rec --frames none --video --max-seconds 5 "
       "--data {dir}/show.dat 2>/dev/null; code=$?; grep -c \" ./-rec/video-only.mp4\" {dir}/args >&2; exit $code",
       124,
       "2",
       {"-rec/audio.wav", "-rec/console.txt", "-rec/timeline.tsv"}},
      {"shared-sample S3M", "{play} --info {dir}/shared.s3m", 0, "", {}},
  };
  // A data file the user may not read, in a folder anyone may write to;
  // left out, and said so, where root has no way to run as another user.
  if (geteuid() != 0 || support::Run("command -v setpriv").code == 0) {
    cases.push_back({"data file not for this user",
                     "cp {dir}/show.dat {dir}/locked.dat && chmod 0 {dir}/locked.dat && chmod 777 {dir}/out && "
                     "{as a user} {record} --out {dir}/out/rec --data {dir}/locked.dat",
                     2,
                     "dubla-record: --data {dir}/locked.dat: cannot read it (Permission denied)",
                     {}});
  } else {
    std::printf("the unreadable data file is not tried: running as root, without setpriv to drop that\n");
  }
#if !defined(__SANITIZE_ADDRESS__)
  // An hour of the show's plasma takes seconds here, minutes under the sanitizers.
  cases.push_back({"an hour by default", "{record} --out {dir}/out --frames none --no-card --data {dir}/endless.dat",
                   124,
                   "dubla-record: stopped at the time limit of 3600 s of virtual time (--max-seconds); the show had "
                   "not ended",
                   noCard});
#endif
  // The user's files, to be byte for byte the same after every case.
  const auto theirs = [&] {
    std::vector<std::string> bytes;
    for (const std::string& name : Listing(dir / "parts")) bytes.push_back(name + ReadText(dir / "parts" / name));
    return bytes;
  };
  const std::vector<std::string> before = theirs();
  for (const Edge& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    std::string command = Expand(c.command);
    for (size_t at = 0; (at = command.find('\'', at)) != std::string::npos; at += 4) command.replace(at, 1, "'\\''");
    EXPECT_EQ(Run(command), c.code);
    EXPECT_EQ(err.substr(0, err.find('\n')).substr(0, Expand(c.says).size()), Expand(c.says)) << err;
    EXPECT_EQ(Listing(dir / "out"), c.left);
    EXPECT_EQ(theirs(), before);
  }
  // Nothing read a hostile size into memory: /dev/zero stopped at its cap, the
  // PNG's 2 GB chunk was skipped unread.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "kilobytes";
}

// Every signal that ends a run, at a random moment, takes the same way out:
// exit 128 + the signal, no hidden file left, the WAV and the recording
// whole. (A signal before the handlers are in place kills the process
// before it has made anything; one before it has written a byte, before
// the first sound gives the WAV its rate, ends it with nothing made.) Every
// third run waits for the first written byte before its delay, so that,
// each of the seven signals once, it lands while the run is writing,
// however slowly a loaded machine starts the program.
TEST_F(EdgesTest, EverySignalEndsARunTheSameWay) {
  const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};
  const std::string play = Expand("{play} --wav {dir}/out/song.wav --loops 0 --seconds 100000 {dir}/parts/module.mod");
  const std::string record =
      Expand("{record} --out {dir}/out --frames changed --no-card --max-seconds 0 --data {dir}/endless.dat");
  std::mt19937 random(std::random_device{}());
  constexpr int Runs = 21;
  for (int run = 0; run < Runs; ++run) {
    const int signal = signals[run % 7];
    const bool recording = run % 2 != 0;
    const bool afterOutput = run % 3 == 2;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(5'000, 150'000)(random));
    SCOPED_TRACE(std::string(recording ? "dubla-record" : "dubla-play") + ", signal " + std::to_string(signal) +
                 " after " + std::to_string(delay.count()) + " us" + (afterOutput ? " from its first output" : ""));
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const auto writing = [&] {
      for (const std::string& name : Listing(dir / "out")) {
        std::error_code error;
        const uintmax_t size = fs::file_size(dir / "out" / name, error);
        if (!error && size > 0) return true;
      }
      return false;
    };
    const pid_t pid = Start(recording ? record : play);
    if (afterOutput) {
      EXPECT_TRUE(WaitUntil(writing));
    }
    std::this_thread::sleep_for(delay);
    const bool begun = writing();
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<std::string> left = Listing(dir / "out");
    for (const std::string& name : left) EXPECT_EQ(name.find("/."), std::string::npos) << name;
    for (const std::string& name : left) EXPECT_NE(name[0], '.') << name;
    if (WIFSIGNALED(status)) {
      EXPECT_FALSE(begun) << "killed by the signal after it had written";
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(left, std::vector<std::string>{});
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << ReadText(dir / "err");
    if (!begun && left.empty()) continue;  // ended before it wrote anything
    const std::string wav = ReadText(dir / "out" / (recording ? "audio.wav" : "song.wav"));
    if (!recording || !wav.empty()) {
      ASSERT_GE(wav.size(), 44u);
      EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
      EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    }
    if (recording) {
      const std::string timeline = ReadText(dir / "out/timeline.tsv");
      EXPECT_NE(timeline.find("\texit\t"), std::string::npos);
      EXPECT_EQ(timeline.substr(timeline.rfind('\t', timeline.size() - 2) + 1), std::to_string(128 + signal) + "\n");
    }
  }
}

// What a killed run left, a --force run clears: a temporary that no one
// writes any more, found by its name. A younger one may be another run's.
TEST_F(EdgesTest, AForceRunClearsWhatAKilledRunLeft) {
  const pid_t pid = Start(Expand("{play} --wav {dir}/out/song.wav --loops 0 --seconds 100000 {dir}/parts/module.mod"));
  EXPECT_TRUE(WaitUntil([&] { return !Listing(dir / "out").empty(); }));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::vector<std::string> killed = Listing(dir / "out");
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0].substr(0, 12), ".dubla-part-");
  EXPECT_EQ(killed[0].size(), 18u);
  fs::last_write_time(dir / "out" / killed[0], fs::file_time_type::clock::now() - std::chrono::minutes(1));
  WriteBytes(dir / "out/.dubla-part-young1", {1});
  WriteBytes(dir / "out/.dubla-part-longer-name", {2});
  EXPECT_EQ(Run(Expand("{play} --force --seconds 0.1 --wav {dir}/out/song.wav {dir}/parts/module.mod")), 0);
  EXPECT_EQ(Listing(dir / "out"),
            (std::vector<std::string>{".dubla-part-longer-name", ".dubla-part-young1", "song.wav"}));
}

// An interrupted or cut-off recording's files are whole: the WAV header
// counts what is there, the timeline ends with the exit.
TEST_F(EdgesTest, AnInterruptedRecordingIsComplete) {
  const pid_t pid = Start(Expand("{record} --out {dir}/out --frames none --data {dir}/endless.dat --max-seconds 0"));
  // Once the card has sounded: a WAV's header and sound on the disk.
  EXPECT_TRUE(WaitUntil([&] {
    for (const std::string& name : Listing(dir / "out")) {
      const std::string bytes = ReadText(dir / "out" / name);
      if (bytes.size() > 44 && bytes.rfind("RIFF", 0) == 0) return true;
    }
    return false;
  }));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(support::ExitCode(status), 130);
  const std::string wav = ReadText(dir / "out/audio.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(Le32(wav, 24), 44100u);  // the rate of the card's first sound, not 0
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
  const std::string timeline = ReadText(dir / "out/timeline.tsv");
  EXPECT_NE(timeline.find("\texit\t"), std::string::npos);
  EXPECT_EQ(timeline.substr(timeline.rfind('\t', timeline.size() - 2)), "\t130\n");
}

// A full disk: a small tmpfs, which takes root to mount.
TEST_F(EdgesTest, AFullDiskFailsLoudlyAndKeepsTheOldFile) {
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk cases are not run";
  struct Unmount {
    fs::path at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{disk};
  // The show's sound (17 MB) does not fit, and while it fills the disk
  // nothing else fits either: every file is refused, none left half-written.
  EXPECT_EQ(Run(Expand("{record} --frames none --data {dir}/show.dat --out " + (disk / "rec").string())), 1);
  EXPECT_NE(err.find("cannot write " + (disk / "rec/audio.wav").string() + ": No space left on device"),
            std::string::npos)
      << err;
  EXPECT_EQ(Listing(disk / "rec"), std::vector<std::string>{});
  fs::remove_all(disk / "rec");

  // A run that would never end stops as soon as the disk is full.
  EXPECT_EQ(Run(Expand("{record} --frames all --no-card --max-seconds 0 --data {dir}/endless.dat --out " +
                       (disk / "rec").string())),
            1);
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_NE(err.find("dubla-record: stopped at "), std::string::npos) << err;
  EXPECT_NE(err.find(" s of virtual time: an output could not be written"), std::string::npos) << err;
  fs::remove_all(disk / "rec");

  // An old data file stays as it was when the new one cannot be written.
  // (A data file is 210181 bytes: two do not fit.)
  const std::vector<uint8_t> old = support::DataFile(9);
  WriteBytes(disk / "old.dat", old);
  EXPECT_EQ(Run(Expand("{pack} pack {dir}/parts/module.mod {pictures} " + (disk / "old.dat").string())), 1);
  EXPECT_EQ(err, "dubla-pack: " + (disk / "old.dat").string() + ": cannot write: No space left on device\n");
  EXPECT_EQ(ReadText(disk / "old.dat"), std::string(old.begin(), old.end()));
  EXPECT_EQ(Listing(disk), (std::vector<std::string>{"old.dat"}));
}

}  // namespace

// The programs as installed: every one answers --help and --version, and the
// show's data file is found from the current folder or next to the
// programs, in that order, with clear errors for a --data that cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using Result = support::Outcome;
using support::ReadText;

class Installed : public ::testing::Test {
 protected:
  static inline std::unique_ptr<support::TempFolder> folder;
  static inline fs::path root;

  static void SetUpTestSuite() {
    folder = std::make_unique<support::TempFolder>("install-test");
    root = folder->path();
    fs::create_directories(root / "work");
    const Result install =
        support::Run("cmake --install '" DUBLA_BUILD_DIR "' --prefix '" + (root / "prefix").string() + "'");
    ASSERT_EQ(install.code, 0) << install.out << install.err;
  }
  static void TearDownTestSuite() { folder.reset(); }

  void SetUp() override {
    fs::remove_all(Work());
    fs::create_directories(Work());
  }
  static fs::path Work() { return root / "work"; }
  static fs::path Bin(const std::string& program) { return root / "prefix" / "bin" / program; }
  // The installed program's path, quoted for the shell.
  static std::string Program(const std::string& program) { return support::Quoted(Bin(program)); }

  static std::vector<std::string> Programs() {
    std::vector<std::string> programs{"dubla-record", "dubla-pack", "dubla-play"};
    if (fs::exists(Bin("dubla"))) programs.push_back("dubla");
    return programs;
  }

  // Runs `command` in the work folder (empty unless a test put something there).
  static Result Shell(const std::string& command) { return support::Run("cd '" + Work().string() + "' && " + command); }
  // What bash completes for a command line typed in the work folder.
  static Result Complete(const std::string& line) {
    return Shell("XDG_DATA_DIRS='" + (root / "prefix" / "share").string() +
                 "' bash '" DUBLA_SOURCE_DIR "/tests/install/complete.bash' '" + line + "'");
  }
};

TEST_F(Installed, EveryProgramAnswersHelpAndVersionAndHasItsManPage) {
  for (const std::string& program : Programs()) {
    const Result help = Shell(Program(program) + " --help");
    EXPECT_EQ(help.code, 0) << program;
    EXPECT_EQ(help.out.rfind("usage: " + program, 0), 0u) << program << ": " << help.out;
    EXPECT_NE(help.out.find("xit code"), std::string::npos) << program << " --help tells the exit codes";
    const Result version = Shell(Program(program) + " --version");
    EXPECT_EQ(version.code, 0) << program;
    EXPECT_EQ(version.out.rfind(program + " " DUBLA_VERSION, 0), 0u) << program << ": " << version.out;
    EXPECT_TRUE(fs::exists(root / "prefix" / "share" / "man" / "man1" / (program + ".1.gz"))) << program;
  }
  for (const char* file : {"share/dubla/dubla.dat", "share/doc/dubla/README.md", "share/doc/dubla/copyright"})
    EXPECT_TRUE(fs::exists(root / "prefix" / file)) << file;
}

TEST_F(Installed, RecorderStartedInAnEmptyFolderFindsTheInstalledDataAndRecords) {
  const Result run = Shell(Program("dubla-record") + " --frames none");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_GT(fs::file_size(Work() / "dubla-recording" / "audio.wav"), 1000000u);
  const std::string timeline = ReadText(Work() / "dubla-recording" / "timeline.tsv");
  EXPECT_NE(timeline.find("\texit\t"), std::string::npos);
  EXPECT_EQ(timeline.substr(timeline.size() - 3), "\t0\n") << "the show ran to its end";
}

// Which file the show gets: --data, else the current folder's, else the
// installed one. A file that is there but is no data file shows as the show
// shows it: "Load error!", exit code 1.
TEST_F(Installed, DataIsLookedForInTheCurrentFolderThenNextToTheProgram) {
  const std::string record = Program("dubla-record") + " --frames none --no-card";
  std::ofstream(Work() / "dubla.dat") << "not a data file";
  const Result current = Shell(record);
  EXPECT_EQ(current.code, 1) << "the current folder's file comes first";
  EXPECT_NE(current.out.find("Load error!"), std::string::npos);
  const Result given =
      Shell(record + " --force --data '" + (root / "prefix" / "share" / "dubla" / "dubla.dat").string() + "'");
  EXPECT_EQ(given.code, 0) << "--data comes before both: " << given.err;

  // A program with no data file anywhere: says where it looked, runs the
  // show without one, records nothing.
  fs::remove_all(Work());
  fs::create_directories(Work() / "alone" / "bin");
  fs::copy_file(Bin("dubla-record"), Work() / "alone" / "bin" / "dubla-record");
  const Result none = Shell("alone/bin/dubla-record --frames none");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("Load error!"), std::string::npos);
  EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << "one line, naming the places:\n" << none.err;
  EXPECT_NE(none.err.find((Work() / "dubla.dat").string()), std::string::npos) << none.err;
  EXPECT_NE(none.err.find((Work() / "alone" / "share" / "dubla" / "dubla.dat").string()), std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(Work() / "dubla-recording"));
}

TEST_F(Installed, ADataFileThatCannotBeUsedIsAUsageErrorBeforeAnythingIsMade) {
  fs::create_directories(Work() / "folder");
  struct Case {
    std::string data, says;
  };
  std::vector<Case> cases{{"missing.dat", "--data missing.dat: no such file"},
                          {"folder", "--data folder: is a folder, not a data file"}};
  if (geteuid() != 0) {  // root reads any file
    std::ofstream(Work() / "locked.dat") << "x";
    fs::permissions(Work() / "locked.dat", fs::perms::none);
    cases.push_back({"locked.dat", "--data locked.dat: cannot read it"});
  }
  std::vector<std::string> programs{"dubla-record"};
  if (fs::exists(Bin("dubla"))) programs.push_back("dubla");
  for (const std::string& program : programs)
    for (const Case& c : cases) {
      // No display either: the data is looked at first.
      const Result run = Shell("env -u DISPLAY -u WAYLAND_DISPLAY '" + Bin(program).string() + "' --data " + c.data);
      EXPECT_EQ(run.code, 2) << program << " " << c.data;
      EXPECT_EQ(run.err, program + ": " + c.says + (c.data == "locked.dat" ? run.err.substr(run.err.find(" (")) : "\n"))
          << program;
      EXPECT_FALSE(fs::exists(Work() / "dubla-recording")) << program << " " << c.data;
    }
}

// Completion as bash-completion loads it: from the installed folder, found
// through XDG_DATA_DIRS under each program's name.
TEST_F(Installed, BashCompletesOptionsTheirValuesAndFilesOfTheRightKind) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion")) GTEST_SKIP() << "no bash-completion";
  for (const char* file : {"song.mod", "tune.s3m", "picture.png", "show.dat", "notes.txt"})
    std::ofstream(Work() / file) << "x";
  fs::create_directories(Work() / "folder");
  struct Case {
    std::string line, completions;
  };
  const Case cases[] = {
      {"dubla-record --frames ", "all\nchanged\nnone\n"},
      {"dubla-record --frames=c", "changed\n"},
      {"dubla-record --no", "--no-card\n"},
      {"dubla-play --filter ", "off\non\n"},
      {"dubla-play ", "folder\nsong.mod\ntune.s3m\n"},
      {"dubla-play --rate ", ""},
      {"dubla --data ", "folder\nshow.dat\n"},
      {"dubla-pack ", "pack\nunpack\n"},
      {"dubla-pack pack song.mod ", "folder\npicture.png\n"},
      {"dubla-pack unpack show.dat ", "folder\n"},
  };
  for (const Case& c : cases) {
    const Result r = Complete(c.line);
    EXPECT_EQ(r.code, 0) << c.line << ": " << r.err;
    EXPECT_EQ(r.out, c.completions) << c.line;
  }
}

// The options a --help line starts with: "  -x, --long ARG" gives -x and
// --long; a line that does not start with an option gives nothing.
std::vector<std::string> ListedOptions(const std::string& line) {
  std::vector<std::string> options;
  const size_t start = line.find_first_not_of(' ');
  if (start < 2 || start == std::string::npos || line[start] != '-') return options;
  auto name = [&](size_t at) {
    size_t end = at + 1;
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-' || line[end] == '_'))
      ++end;
    return end;
  };
  const size_t first = name(start);
  options.push_back(line.substr(start, first - start));
  if (line.compare(first, 4, ", --") == 0) options.push_back(line.substr(first + 2, name(first + 2) - first - 2));
  return options;
}

// Every option a program's --help lists is completed: an option added to a
// program and not to its completion table fails here.
TEST_F(Installed, BashCompletesEveryOptionTheHelpLists) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion")) GTEST_SKIP() << "no bash-completion";
  for (const std::string& program : Programs()) {
    const std::string offered = Complete(program + " -").out;
    std::istringstream help(Shell(Program(program) + " --help").out);
    int listed = 0;
    for (std::string line; std::getline(help, line);)
      for (const std::string& option : ListedOptions(line)) {
        ++listed;
        EXPECT_NE(offered.find(option + "\n"), std::string::npos) << program << " " << option;
      }
    EXPECT_GE(listed, 2) << program << ": no options found in --help";
  }
}

// libdubla's example program from its page, built as a user builds it
// against the installed pkg-config file, writes the WAV dubla-play writes.
TEST_F(Installed, LibraryExampleBuildsWithPkgConfigAndWritesDublaPlaysWav) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the installed library has the sanitizers, which a program built without them cannot load";
#endif
  if (!fs::exists(root / "prefix" / "include" / "dubla" / "dubla.h")) GTEST_SKIP() << "no libdubla in this build";
  const std::string page = ReadText(DUBLA_SOURCE_DIR "/docs/libdubla.md");
  const size_t from = page.find("```c\n");
  ASSERT_NE(from, std::string::npos) << "the page's example";
  const size_t to = page.find("```", from + 5);
  std::ofstream(Work() / "module2wav.c") << page.substr(from + 5, to - from - 5);
  fs::path pc;
  for (const auto& entry : fs::recursive_directory_iterator(root / "prefix"))
    if (entry.path().filename() == "dubla.pc") pc = entry.path();
  ASSERT_FALSE(pc.empty()) << "dubla.pc installed";
  const std::string pkgConfig = "PKG_CONFIG_PATH='" + pc.parent_path().string() + "' pkg-config";
  const Result build = Shell("cc -std=c99 -Wall -Wextra -pedantic -Werror -o module2wav module2wav.c $(" + pkgConfig +
                             " --cflags --libs dubla) -Wl,-rpath,$(" + pkgConfig + " --variable=libdir dubla)");
  ASSERT_EQ(build.code, 0) << build.err;

  const std::string module = DUBLA_SOURCE_DIR "/data/preview/module.s3m";
  for (const char* settings : {"", " --card-exact"}) {
    for (const char* rate : {"44100", "48000"}) {
      const std::string args = std::string(" --rate ") + rate + settings + " '" + module + "'";
      const Result example = Shell("./module2wav" + args + " example.wav");
      ASSERT_EQ(example.code, 0) << example.err;
      EXPECT_NE(example.out.find("title     \"dubla - peel the beat\""), std::string::npos) << example.out;
      EXPECT_NE(example.out.find("length    92.166 s (repeat)"), std::string::npos) << example.out;
      const Result play = Shell(Program("dubla-play") + " -q --force --wav play.wav" + args);
      ASSERT_EQ(play.code, 0) << play.err;
      EXPECT_TRUE(support::ReadBytes(Work() / "example.wav") == support::ReadBytes(Work() / "play.wav")) << args;
    }
  }
  const Result damaged = Shell("head -c 700 '" + module + "' > cut.s3m && ./module2wav cut.s3m out.wav");
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.err.find("cut.s3m: damaged"), std::string::npos) << damaged.err;
}

}  // namespace

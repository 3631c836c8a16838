// The one command-line grammar of all four programs: each form, its exit
// code and the first words of what is said, from the programs in build/bin.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using Result = support::Outcome;

// Runs the built programs through the shell and compares exit codes and the beginnings of their
// output. Each test works in an empty folder of its own, so the relative names in the tables refer
// to files that do not exist. One test covers help and version, the other usage errors, first
// those common to the programs and then those of single programs. Because dir_ is initialised from
// folder_, folder_ must stay declared before it.
class Grammar : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "work"); }

  // The shell splits args into words, so a case can hold several arguments but would need its own
  // quoting for a space inside one. With && the program is not started if the folder cannot be
  // entered.
  Result Run(const std::string& program, const std::string& args) {
    return support::Run("cd '" + (dir_ / "work").string() + "' && '" DUBLA_BUILD_DIR "/bin/" + program + "' " + args);
  }

  support::TempFolder folder_{"grammar-test"};
  fs::path dir_ = folder_.path();
};

std::vector<std::string> Programs() {
  std::vector<std::string> programs{"dubla-record", "dubla-pack", "dubla-play"};
  // This program may be absent from a build, so it joins the list only when its binary is there.
  if (fs::exists(DUBLA_BUILD_DIR "/bin/dubla")) programs.push_back("dubla");
  return programs;
}

TEST_F(Grammar, HelpAndVersionTheSameWayEverywhere) {
  std::string build;  // the version's second line, the same for all
  for (const std::string& program : Programs()) {
    for (const char* help : {"-h", "--help"}) {
      const Result r = Run(program, help);
      EXPECT_EQ(r.code, 0) << program << " " << help << ": " << r.err;
      // rfind with position 0 matches at the start only, making it a prefix test. The space after
      // the name keeps "dubla" from matching "dubla-play".
      EXPECT_EQ(r.out.rfind("usage: " + program + " ", 0), 0u) << program << " " << help;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << program << " --help: " << line;
    }
    for (const char* version : {"-V", "--version"}) {
      const Result r = Run(program, version);
      EXPECT_EQ(r.code, 0) << program << " " << version;
      EXPECT_EQ(r.out.rfind(program + " " DUBLA_VERSION "\n", 0), 0u) << program << ": " << r.out;
      const std::string second = r.out.substr(r.out.find('\n') + 1);
      // The first program asked sets the text; later calls, including the other spelling of the
      // option, must give the same.
      if (build.empty()) build = second;
      EXPECT_EQ(second, build) << program;
    }
  }
}

// Usage errors name the program and what was wrong, exit 2, and give the usage.
TEST_F(Grammar, UsageErrorsNameTheProgramAndTheFault) {
  struct Case {
    std::string args;
    std::string says;  // after "PROGRAM: "
  };
  const std::vector<Case> everywhere = {
      {"--bogus", "unknown option --bogus"},
      {"-Z", "unknown option -Z"},
      {"--help=yes", "--help takes no value"},
      {"--version=2", "--version takes no value"},
  };
  for (const std::string& program : Programs())
    for (const Case& c : everywhere) {
      const Result r = Run(program, c.args);
      EXPECT_EQ(r.code, 2) << program << " " << c.args;
      EXPECT_EQ(r.err.rfind(program + ": " + c.says + "\nusage: " + program, 0), 0u)
          << program << " " << c.args << ": " << r.err;
      // Nothing may reach standard output on an error, where a pipe would take it for a result.
      EXPECT_TRUE(r.out.empty()) << program << " " << c.args;
    }
  struct ProgramCase {
    std::string program, args;
    int code;
    std::string says;  // the start of standard error, after "PROGRAM: "
  };
  // Code 2 is a wrong call and 1 a named file that fails to open or read. With "--rate 100 a.mod"
  // the answer is 2 although a.mod is missing too, so the value is checked before the file
  // matters. "unpack -- missing.dat -out" has its two names, passes the count and fails at the
  // file with 1.
  const std::vector<ProgramCase> cases = {
      // --opt value and --opt=value are the same option.
      {"dubla-play", "--rate 100 a.mod", 2, "--rate wants a whole number"},
      {"dubla-play", "--rate=100 a.mod", 2, "--rate wants a whole number"},
      {"dubla-record", "--frames some", 2, "--frames is none, changed or all"},
      {"dubla-record", "--frames=some", 2, "--frames is none, changed or all"},
      {"dubla-record", "--data=missing.dat", 2, "--data missing.dat: no such file"},
      {"dubla-record", "--out", 2, "--out needs a value"},
      {"dubla-record", "extra", 2, "takes no file names"},
      {"dubla", "--data=missing.dat", 2, "--data missing.dat: no such file"},
      {"dubla", "--data", 2, "--data needs a value"},
      // Grouped short flags.
      {"dubla-play", "-qvh", 0, ""},
      {"dubla-record", "-qh", 0, ""},
      // After --, a name that looks like an option is a file name.
      {"dubla-play", "-- -h", 1, "-h: cannot be read"},
      {"dubla-play", "-q -- --wav", 1, "--wav: cannot be read"},
      {"dubla-pack", "-- -h", 2, "unknown command -h"},
      {"dubla-pack", "", 2, "no command"},
      {"dubla-pack", "pack a.mod", 2, "pack takes 5 file names, not 1"},
      {"dubla-pack", "unpack a b c", 2, "unpack takes 2 file names, not 3"},
      {"dubla-pack", "unpack -- missing.dat -out", 1, "missing.dat"},
      {"dubla-play", "", 2, "no module to play"},
  };
  for (const ProgramCase& c : cases) {
    if (c.program == "dubla" && !fs::exists(DUBLA_BUILD_DIR "/bin/dubla")) continue;
    const Result r = Run(c.program, c.args);
    EXPECT_EQ(r.code, c.code) << c.program << " " << c.args << ": " << r.err;
    // When help is given, the usage goes to standard output and the case's text is not used.
    if (c.code == 0) {
      EXPECT_EQ(r.out.rfind("usage: " + c.program, 0), 0u) << c.program << " " << c.args;
    } else {
      EXPECT_EQ(r.err.rfind(c.program + ": " + c.says, 0), 0u) << c.program << " " << c.args << ": " << r.err;
    }
  }
}

}  // namespace

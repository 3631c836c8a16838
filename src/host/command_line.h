// A program's arguments read one at a time, the way the GNU tools take them,
// the same in every program: --name, --name VALUE and --name=VALUE, short
// flags alone or grouped ("-rv" is "-r -v"), a short option's value
// attached or apart ("-j8", "-j 8"), "-" a file name (standard
// input), and "--" before file names that start with a dash. Each program
// keeps its own names and checks; this takes the line apart, and reports a
// usage error the one way.
//
//   host::CommandLine line(args, shorts);
//   std::string error;
//   while (line.Next(error)) {
//     if (line.Positional()) files.emplace_back(line.Name());
//     else if (line.Name() == "--out") { auto v = line.Value(error); ... }
//   }
//   if (!error.empty()) ...  // a usage error
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ShortOption {
  char letter;
  std::string_view name;  // the long name it stands for, "--help"
};

class CommandLine {
 public:
  // `shorts`: the letters the program knows, "-h" standing for "--help".
  CommandLine(std::vector<std::string> args, std::span<const ShortOption> shorts);

  // Moves to the next argument: false at the end, and false with `error` set
  // for a short letter the form does not know.
  bool Next(std::string& error);
  // Not an option: a file name, or what the program does not take as one.
  bool Positional() const { return positional_; }
  // The option's long name ("--data", without an inline value), or the
  // argument itself when positional.
  std::string_view Name() const { return name_; }
  // The option's value: its inline one (after "=", or the rest of a short
  // group), else the next argument as it is.
  // Nullopt, with "NAME needs a value", at the end of the line.
  std::optional<std::string_view> Value(std::string& error);
  // An option without a value: false, with "NAME takes no value", for an inline one.
  bool Flag(std::string& error) const;

 private:
  bool NextLetter(std::string& error);
  std::vector<std::string> args_;
  std::span<const ShortOption> shorts_;
  size_t next_ = 0;
  std::string_view group_;  // the letters of a short group not yet read
  bool ended_ = false;      // after "--"
  bool positional_ = false;
  std::string_view name_;
  std::optional<std::string_view> inline_;
};

// A usage error as every program reports it on standard error: "PROGRAM:
// WHAT", the usage line(s), and where to read more. Returns dubla::ExitUsage.
int UsageError(std::string_view program, std::string_view usage, std::string_view what);

}  // namespace host

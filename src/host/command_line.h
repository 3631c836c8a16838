// A program's arguments read one at a time, the way the GNU tools take them:
// --name and --name VALUE always; where the program's form allows them also
// --name=VALUE, grouped short flags ("-rv" is "-r -v") and "--" before file
// names that start with a dash. Each program keeps its own names, checks and
// messages; this only takes the line apart.
//
//   host::CommandLine line(args, form);
//   std::string error;
//   while (line.Next(error)) {
//     if (line.Positional()) files.emplace_back(line.Name());
//     else if (line.Name() == "--out") { auto v = line.Value(error); ... }
//   }
//   if (!error.empty()) ...  // a usage error
#pragma once

#include <cstddef>
#include <deque>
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

struct CommandLineForm {
  std::span<const ShortOption> shorts;  // "-h" alone is "--help"
  bool groupedShorts = false;           // "-rv"; an unknown letter is an error
  bool inlineValues = false;            // "--name=VALUE"
  bool optionsEnd = false;              // "--": only file names after it
};

class CommandLine {
 public:
  CommandLine(std::vector<std::string> args, const CommandLineForm& form);

  // Moves to the next argument: false at the end, and false with `error` set
  // for a short letter the form does not know.
  bool Next(std::string& error);
  // Not an option: a file name, or what the program does not take as one.
  bool Positional() const { return positional_; }
  // The option's long name ("--data", without an inline value), or the
  // argument itself when positional.
  std::string_view Name() const { return name_; }
  // The option's value: its inline one, else the next argument as it is.
  // Nullopt, with "NAME needs a value", at the end of the line.
  std::optional<std::string_view> Value(std::string& error);
  // An option without a value: false, with "NAME takes no value", for an inline one.
  bool Flag(std::string& error) const;

 private:
  std::vector<std::string> args_;
  CommandLineForm form_;
  size_t next_ = 0;
  std::deque<std::string_view> spelled_;  // a group's letters, spelled long
  bool ended_ = false;                    // after "--"
  bool positional_ = false;
  std::string_view name_;
  std::optional<std::string_view> inline_;
};

}  // namespace host

#include "host/command_line.h"

#include <cstdio>
#include <utility>

#include "files/printable.h"
#include "platform/exit_codes.h"

namespace host {

CommandLine::CommandLine(std::vector<std::string> args, std::span<const ShortOption> shorts)
    : args_(std::move(args)), shorts_(shorts) {}

bool CommandLine::Next(std::string& error) {
  positional_ = false;
  inline_.reset();
  if (!group_.empty()) return NextLetter(error);
  while (next_ < args_.size()) {
    const std::string_view arg = args_[next_++];
    if (ended_ || arg.size() < 2 || arg[0] != '-') {
      positional_ = true;
      name_ = arg;
      return true;
    }
    if (arg[1] != '-') {
      group_ = arg.substr(1);
      return NextLetter(error);
    }
    if (arg == "--") {
      ended_ = true;
      continue;
    }
    name_ = arg;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name_ = arg.substr(0, eq);
      inline_ = arg.substr(eq + 1);
    }
    return true;
  }
  return false;
}

// The group's next letter, spelled long; what follows it stays for Value.
bool CommandLine::NextLetter(std::string& error) {
  const char letter = group_.front();
  group_.remove_prefix(1);
  for (const ShortOption& s : shorts_)
    if (s.letter == letter) {
      name_ = s.name;
      return true;
    }
  group_ = {};
  error = "unknown option -" + std::string(1, letter);
  return false;
}

std::optional<std::string_view> CommandLine::Value(std::string& error) {
  if (inline_) return inline_;
  if (!group_.empty()) return std::exchange(group_, {});
  if (next_ >= args_.size()) {
    error = std::string(name_) + " needs a value";
    return std::nullopt;
  }
  return args_[next_++];
}

bool CommandLine::Flag(std::string& error) const {
  if (!inline_) return true;
  error = std::string(name_) + " takes no value";
  return false;
}

int UsageError(std::string_view program, std::string_view usage, std::string_view what) {
  std::fprintf(stderr, "%.*s: %s\n%.*s(--help lists the options)\n", int(program.size()), program.data(),
               files::Printable(std::string(what)).c_str(), int(usage.size()), usage.data());
  return dubla::ExitUsage;
}

}  // namespace host

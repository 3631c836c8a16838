#include "host/command_line.h"

#include <utility>

namespace host {

CommandLine::CommandLine(std::vector<std::string> args, const CommandLineForm& form)
    : args_(std::move(args)), form_(form) {}

bool CommandLine::Next(std::string& error) {
  positional_ = false;
  inline_.reset();
  if (!spelled_.empty()) {
    name_ = spelled_.front();
    spelled_.pop_front();
    return true;
  }
  const auto longName = [this](char letter) -> std::string_view {
    for (const ShortOption& s : form_.shorts)
      if (s.letter == letter) return s.name;
    return {};
  };
  while (next_ < args_.size()) {
    const std::string_view arg = args_[next_++];
    if (ended_ || arg.size() < 2 || arg[0] != '-') {
      positional_ = true;
      name_ = arg;
      return true;
    }
    if (arg[1] != '-' && form_.groupedShorts) {
      for (const char letter : arg.substr(1)) {
        const std::string_view name = longName(letter);
        if (name.empty()) {
          spelled_.clear();
          error = "unknown option -" + std::string(1, letter);
          return false;
        }
        spelled_.push_back(name);
      }
      return Next(error);
    }
    if (arg[1] != '-') {
      name_ = arg.size() == 2 ? longName(arg[1]) : std::string_view();
      positional_ = name_.empty();
      if (positional_) name_ = arg;
      return true;
    }
    if (form_.optionsEnd && arg == "--") {
      ended_ = true;
      continue;
    }
    name_ = arg;
    if (const size_t eq = arg.find('='); form_.inlineValues && eq != std::string_view::npos) {
      name_ = arg.substr(0, eq);
      inline_ = arg.substr(eq + 1);
    }
    return true;
  }
  return false;
}

std::optional<std::string_view> CommandLine::Value(std::string& error) {
  if (inline_) return inline_;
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

}  // namespace host

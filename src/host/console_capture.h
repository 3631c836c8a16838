// The text the show writes, as UTF-8: kept, and echoed to a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "machine/text_screen.h"

namespace host {

class ConsoleCapture : public machine::ConsoleSink {
 public:
  // echo: where to repeat the text as it comes (null: nowhere).
  explicit ConsoleCapture(std::FILE* echo = nullptr) : echo_(echo) {}

  void OnConsoleText(std::string_view utf8) override;
  const std::string& Text() const { return text_; }

 private:
  std::FILE* echo_;
  std::string text_;
};

}  // namespace host

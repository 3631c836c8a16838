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
  // errno of the first failed echo (EPIPE: the reader has gone), else 0.
  int EchoError() const { return echoError_; }

 private:
  std::FILE* echo_;
  int echoError_ = 0;
  std::string text_;
};

}  // namespace host

#include "host/console_capture.h"

namespace host {

void ConsoleCapture::OnConsoleText(std::string_view utf8) {
  text_ += utf8;
  if (!echo_) return;
  std::fwrite(utf8.data(), 1, utf8.size(), echo_);
  if (utf8 == "\n") std::fflush(echo_);
}

}  // namespace host

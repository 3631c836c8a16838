#include "host/console_capture.h"

#include <cerrno>

namespace host {

void ConsoleCapture::OnConsoleText(std::string_view utf8) {
  text_ += utf8;
  if (!echo_ || echoError_) return;
  errno = 0;
  const bool written =
      std::fwrite(utf8.data(), 1, utf8.size(), echo_) == utf8.size() && (utf8 != "\n" || std::fflush(echo_) == 0);
  if (!written) echoError_ = errno ? errno : EIO;
}

}  // namespace host

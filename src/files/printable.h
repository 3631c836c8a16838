// Text for a terminal line: file names and messages that hold them may carry
// control bytes (an escape sequence recolours or clears the terminal, a line
// break forges a line); those are shown as \xNN, everything else as it is.
#pragma once

#include <string>
#include <string_view>

namespace files {

inline std::string Printable(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 15];
  }
  return out;
}

}  // namespace files

#include "host/numbers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "machine/pc.h"

namespace host {

std::optional<double> ParseDecimal(std::string_view text) {
  // Digits, signs, a point and an exponent only: no spaces, no hexadecimal,
  // no "nan" or "inf". strtod, not from_chars: the web build's C++ library
  // has no floating-point from_chars. The programs keep the "C" locale.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  char* stop = nullptr;
  errno = 0;
  const double value = std::strtod(terminated.c_str(), &stop);
  if (stop != terminated.c_str() + terminated.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<uint64_t> ParseWhole(std::string_view text, uint64_t max) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value > max) return std::nullopt;
  return value;
}

std::optional<uint64_t> SecondsToClocks(double seconds, double maxSeconds) {
  // Written so that NaN fails too.
  if (!(seconds > 0 && seconds <= maxSeconds) || !(maxSeconds * double(machine::PitHz) < 0x1p63)) return std::nullopt;
  const auto clocks = uint64_t(seconds * double(machine::PitHz));
  if (clocks == 0) return std::nullopt;
  return clocks;
}

}  // namespace host

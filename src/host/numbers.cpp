#include "host/numbers.h"

#include <charconv>
#include <cmath>

#include "machine/pc.h"

namespace host {

std::optional<double> ParseDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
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

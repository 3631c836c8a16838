// Numbers on the command line, read strictly: the whole text, finite, in
// range, and a limit that would round to nothing is no limit at all but an
// error. No conversion here is left undefined (a double too large for an
// integer, NaN, infinity).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// A decimal number such as "12", "0.5", "+3" or "1e3"; nullopt for anything else,
// "nan", "inf", an out-of-range exponent or trailing text among them.
std::optional<double> ParseDecimal(std::string_view text);

// Digits only, at most `max`.
std::optional<uint64_t> ParseWhole(std::string_view text, uint64_t max = UINT64_MAX);

// A time limit in seconds as timer clocks, for 0 < seconds <= maxSeconds:
// nullopt outside that range and for a limit shorter than one clock, which
// the programs would otherwise take as "no limit".
std::optional<uint64_t> SecondsToClocks(double seconds, double maxSeconds);

}  // namespace host

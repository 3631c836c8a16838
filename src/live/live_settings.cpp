#include "live/live_settings.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace live {

namespace {

constexpr int MaxWindowSide = 16384;

bool ParseInt(std::string_view text, int lo, int hi, int& value) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  value = int(v);
  return true;
}

bool ParseBool(std::string_view text, bool& value) {
  for (const char* t : {"1", "yes", "on", "true"})
    if (text == t) {
      value = true;
      return true;
    }
  for (const char* f : {"0", "no", "off", "false"})
    if (text == f) {
      value = false;
      return true;
    }
  return false;
}

// "WxH", or a scale N of 320x240.
bool ParseWindow(std::string_view text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) {
    int scale = 0;
    if (!ParseInt(text, 1, MaxWindowSide / 320, scale)) return false;
    width = 320 * scale;
    height = 240 * scale;
    return true;
  }
  return ParseInt(text.substr(0, x), 1, MaxWindowSide, width) && ParseInt(text.substr(x + 1), 1, MaxWindowSide, height);
}

bool ParseSeconds(std::string_view text, double& value) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || errno != 0 || *end != '\0' || !(v >= 0 && v <= 3600)) return false;
  value = v;
  return true;
}

}  // namespace

bool ReadLiveSettings(const std::function<const char*(const char*)>& env, LiveSettings& settings, std::string& error) {
  const auto bad = [&](const char* name, const char* value, const char* wanted) {
    error = std::string(name) + "=" + value + ": wants " + wanted;
    return false;
  };
  if (const char* v = env("DUBLA_WINDOW"); v && !ParseWindow(v, settings.windowWidth, settings.windowHeight))
    return bad("DUBLA_WINDOW", v, "WIDTHxHEIGHT or a scale of 320x240");
  if (const char* v = env("DUBLA_SCALE")) {
    const std::string_view scale = v;
    if (scale != "fit" && scale != "integer") return bad("DUBLA_SCALE", v, "fit or integer");
    settings.integerScale = scale == "integer";
  }
  if (const char* v = env("DUBLA_FULLSCREEN"); v && !ParseBool(v, settings.fullscreen))
    return bad("DUBLA_FULLSCREEN", v, "1 or 0");
  if (const char* v = env("DUBLA_AUDIO"); v && !ParseBool(v, settings.audio)) return bad("DUBLA_AUDIO", v, "1 or 0");
  if (const char* v = env("DUBLA_FILTER"); v && !ParseBool(v, settings.analogLowPass))
    return bad("DUBLA_FILTER", v, "1 or 0");
  if (const char* v = env("DUBLA_LATENCY_MS"); v && !ParseInt(v, MinLatencyMs, MaxLatencyMs, settings.latencyMs))
    return bad("DUBLA_LATENCY_MS", v, "milliseconds from 20 to 500");
  if (const char* v = env("DUBLA_LINGER"); v && !ParseSeconds(v, settings.lingerSeconds))
    return bad("DUBLA_LINGER", v, "seconds from 0 to 3600");
  if (const char* v = env("DUBLA_PRESENT_LOG")) settings.presentLog = v;
  return true;
}

}  // namespace live

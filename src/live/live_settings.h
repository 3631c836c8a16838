// The live program's host settings, from environment variables. They belong
// to the host (window, audio device), never to the show.
#pragma once

#include <functional>
#include <string>

namespace live {

struct LiveSettings {
  int windowWidth = 960;  // DUBLA_WINDOW: WxH, or N for N times 320x240
  int windowHeight = 720;
  bool integerScale = false;   // DUBLA_SCALE: fit (the default) or integer
  bool fullscreen = false;     // DUBLA_FULLSCREEN
  bool audio = true;           // DUBLA_AUDIO
  bool analogLowPass = false;  // DUBLA_FILTER: the classic board's analog output filter
  int latencyMs = 50;          // DUBLA_LATENCY_MS: sound made to sound heard
  double lingerSeconds = 5;    // DUBLA_LINGER: the last screen stays this long after the show ends
  std::string presentLog;      // DUBLA_PRESENT_LOG: a line per presented frame, for measuring
};

inline constexpr int MinLatencyMs = 20;
inline constexpr int MaxLatencyMs = 500;

// Reads the settings through `env` (getenv in the program). Returns false
// with a one-line message naming the variable for a value it cannot use.
bool ReadLiveSettings(const std::function<const char*(const char*)>& env, LiveSettings& settings, std::string& error);

}  // namespace live

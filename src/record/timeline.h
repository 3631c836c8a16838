// The timeline of a recorded run: one tab-separated line per event, stamped
// with virtual time and the song position at that moment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace dubla {
struct System;
}

namespace record {

class Timeline {
 public:
  // Writes the header line to out (which stays the caller's to close),
  // hooks the system's events (mode, row, palette, step) and notes the
  // display mode found at the start.
  Timeline(std::FILE* out, dubla::System& s);

  void Exit(int code);
  // What has been written so far.
  uint64_t Bytes() const { return bytes_; }

 private:
  void Write(std::string_view event, std::string_view detail);

  std::FILE* out_;
  dubla::System& system_;
  uint64_t bytes_ = 0;
};

// The most a timeline may grow to, as much as a WAV file holds: an endless
// run without the card stops there.
inline constexpr uint64_t MaxTimelineBytes = uint64_t{4} << 30;

// "13h" for mode 0x13.
std::string ModeName(uint8_t mode);

}  // namespace record

// The keys of live playback: what a terminal sends, decoded into what the
// player should do, and the terminal put into a mode that sends keys at once.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dubla_play {

enum class KeyAction : uint8_t {
  Quit,           // q, Esc
  Pause,          // space
  SeekBack,       // left, h: 10 seconds back
  SeekOn,         // right, l: 10 seconds on
  NextOrder,      // up, f
  PreviousOrder,  // down, b
  NextFile,       // n
  PreviousFile,   // p
  Mute,           // 1 ... 9, 0: mute or unmute a channel
  Solo,           // s, then a digit: that channel alone
  UnmuteAll,      // !
  LevelUp,        // +, =: 1 dB louder
  LevelDown,      // -: 1 dB softer
};

struct Key {
  KeyAction action;
  int channel = 0;  // Mute and Solo: 0 for the first channel
  bool operator==(const Key&) const = default;
};

inline constexpr double SeekSeconds = 10;

// Bytes from the terminal to keys. Arrows come as ESC [ A (or ESC O A);
// other escape sequences are passed over; an ESC that ends what was read is
// the Esc key. A sequence cut at the end of a read waits for the next one.
class KeyDecoder {
 public:
  std::vector<Key> Feed(std::string_view bytes);

 private:
  std::string pending_;
  bool solo_ = false;  // s was pressed: the next digit solos
};

// Standard input while it is a terminal: without line buffering and echo,
// read without waiting; Ctrl+C still interrupts. Put back as it was when
// destroyed, and by Restore (for a program that ends another way).
class TerminalKeys {
 public:
  explicit TerminalKeys(int fd);
  ~TerminalKeys() { Restore(); }
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // The keys pressed since the last call.
  std::vector<Key> Read();
  void Restore();

 private:
  int fd_;
  termios saved_{};
  bool active_;
  KeyDecoder decoder_;
};

}  // namespace dubla_play

// The keys of live playback: what a terminal sends, decoded into what the
// player should do, and the terminal put into a mode that sends keys at once.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dubla_play {

enum class KeyAction : uint8_t {
  Quit,           // q, Esc (Alt+key is a key of its own, passed over)
  Help,           // ?, F1: the keys, on standard error
  Pause,          // space
  SeekBack,       // left, h: 10 seconds back
  SeekOn,         // right, l: 10 seconds on
  NextOrder,      // up, f
  PreviousOrder,  // down, b
  NextFile,       // n
  PreviousFile,   // p
  Mute,           // 1 ... 9, 0, or c and two digits: mute or unmute a channel
  Solo,           // s, then a channel as for Mute: that channel alone
  UnmuteAll,      // !
  LevelUp,        // +, =: 1 dB louder
  LevelDown,      // -: 1 dB softer
  Loop,           // L: loop the song, or no longer
};

struct Key {
  KeyAction action;
  int channel = 0;  // Mute and Solo: 0 for the first channel
  bool operator==(const Key&) const = default;
};

inline constexpr double SeekSeconds = 10;

// The key list of --help and the in-player help, one line a key.
extern const char* const KeysHelp;

// Bytes from the terminal to keys. Arrows come as ESC [ A (or ESC O A), F1
// as ESC O P or ESC [ 11 ~; other escape sequences are passed over, and so
// is ESC before a character (Alt and that key); an ESC that ends what was
// read is the Esc key. A sequence cut at the end of a read waits for the
// next one.
class KeyDecoder {
 public:
  std::vector<Key> Feed(std::string_view bytes);

 private:
  bool Picking(char c, std::optional<Key>& key, bool& done);

  std::string pending_;
  bool solo_ = false;       // s was pressed: the next channel solos
  int channelDigits_ = -1;  // c was pressed: how many digits of the channel so far
  int channel_ = 0;
};

// Standard input while it is a terminal: without line buffering and echo,
// read without waiting; Ctrl+C still interrupts. Ctrl+Z puts the terminal
// back as it was and stops the program; fg takes up the keys again. Put
// back as it was when destroyed, and by Restore (for a program that ends
// another way). One at a time.
class TerminalKeys {
 public:
  explicit TerminalKeys(int fd);
  ~TerminalKeys() { Restore(); }
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // The keys pressed since the last call.
  std::vector<Key> Read();
  // Sleeps for `seconds` at most: less when a key comes, or a signal.
  void Wait(double seconds) const;
  // Whether the status should be drawn again: continued after a stop, or
  // the terminal resized, since the last call.
  bool TakeRedraw();
  void Restore();

 private:
  int fd_;
  termios saved_{};
  bool active_;
  KeyDecoder decoder_;
};

}  // namespace dubla_play

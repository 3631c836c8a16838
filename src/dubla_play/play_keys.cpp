#include "dubla_play/play_keys.h"

#include <unistd.h>

#include <optional>
#include <utility>

namespace dubla_play {

namespace {

constexpr char Escape = '\x1b';

std::optional<Key> Plain(char c) {
  switch (c) {
    case 'q':
    case 'Q':
      return Key{KeyAction::Quit};
    case ' ':
      return Key{KeyAction::Pause};
    case 'h':
      return Key{KeyAction::SeekBack};
    case 'l':
      return Key{KeyAction::SeekOn};
    case 'f':
      return Key{KeyAction::NextOrder};
    case 'b':
      return Key{KeyAction::PreviousOrder};
    case 'n':
    case 'N':
      return Key{KeyAction::NextFile};
    case 'p':
    case 'P':
      return Key{KeyAction::PreviousFile};
    case '!':
      return Key{KeyAction::UnmuteAll};
    case '+':
    case '=':  // + without shift on most keyboards
      return Key{KeyAction::LevelUp};
    case '-':
      return Key{KeyAction::LevelDown};
    default:
      break;
  }
  // 1 is the first channel, 0 the tenth, as on the keyboard's row.
  if (c >= '0' && c <= '9') return Key{KeyAction::Mute, c == '0' ? 9 : c - '1'};
  return std::nullopt;
}

std::optional<Key> Arrow(char final) {
  switch (final) {
    case 'A':
      return Key{KeyAction::NextOrder};
    case 'B':
      return Key{KeyAction::PreviousOrder};
    case 'C':
      return Key{KeyAction::SeekOn};
    case 'D':
      return Key{KeyAction::SeekBack};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<Key> KeyDecoder::Feed(std::string_view bytes) {
  std::string text = pending_ + std::string(bytes);
  pending_.clear();
  std::vector<Key> keys;
  const auto add = [&](std::optional<Key> key) {
    const bool solo = std::exchange(solo_, false);
    if (!key) return;
    if (solo && key->action == KeyAction::Mute) key->action = KeyAction::Solo;
    keys.push_back(*key);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 's' || c == 'S') {
      solo_ = true;
      continue;
    }
    if (c != Escape) {
      add(Plain(c));
      continue;
    }
    if (i + 1 == text.size()) {
      add(Key{KeyAction::Quit});
      continue;
    }
    if (text[i + 1] != '[' && text[i + 1] != 'O') {
      add(Key{KeyAction::Quit});
      continue;
    }
    // ESC [ parameters... final byte (0x40 to 0x7E).
    size_t end = i + 2;
    while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
    if (end == text.size()) {
      pending_ = text.substr(i);
      break;
    }
    add(Arrow(text[end]));
    i = end;
  }
  return keys;
}

TerminalKeys::TerminalKeys(int fd) : fd_(fd), active_(isatty(fd) && tcgetattr(fd, &saved_) == 0) {
  if (!active_) return;
  termios raw = saved_;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
}

std::vector<Key> TerminalKeys::Read() {
  if (!active_) return {};
  char bytes[64];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  return n > 0 ? decoder_.Feed(std::string_view(bytes, size_t(n))) : std::vector<Key>{};
}

void TerminalKeys::Restore() {
  if (active_) tcsetattr(fd_, TCSANOW, &saved_);
  active_ = false;
}

}  // namespace dubla_play

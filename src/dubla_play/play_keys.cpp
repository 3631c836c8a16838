#include "dubla_play/play_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>
#include <utility>

namespace dubla_play {

const char* const KeysHelp =
    "  space            pause, and go on\n"
    "  left, right      10 seconds back, on (also h, l)\n"
    "  up, down         next, previous order (also f, b)\n"
    "  n, p             next, previous file\n"
    "  1 ... 9, 0       mute or unmute channel 1 ... 9, 10\n"
    "  c, then 01 ... 32  mute or unmute any channel\n"
    "  s, then a channel  that channel alone (s 3, s c 12); ! all channels again\n"
    "  +, -             level 1 dB up, down (also =)\n"
    "  L                loop the song, or no longer\n"
    "  ?, F1            these keys\n"
    "  q, Esc           quit\n";

namespace {

constexpr char Escape = '\x1b';
constexpr int MaxChannel = 32;

std::optional<Key> Simple(char c) {
  switch (c) {
    case 'q':
    case 'Q':
      return Key{KeyAction::Quit};
    case '?':
      return Key{KeyAction::Help};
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
    case 'L':
      return Key{KeyAction::Loop};
    default:
      break;
  }
  // 1 is the first channel, 0 the tenth, as on the keyboard's row.
  if (c >= '0' && c <= '9') return Key{KeyAction::Mute, c == '0' ? 9 : c - '1'};
  return std::nullopt;
}

// The key an escape sequence stands for: its parameters and final byte.
std::optional<Key> Sequence(std::string_view parameters, char final) {
  switch (final) {
    case 'A':
      return Key{KeyAction::NextOrder};
    case 'B':
      return Key{KeyAction::PreviousOrder};
    case 'C':
      return Key{KeyAction::SeekOn};
    case 'D':
      return Key{KeyAction::SeekBack};
    case 'P':  // F1 as ESC O P, or ESC [ P on some terminals
      return parameters.empty() ? std::optional<Key>(Key{KeyAction::Help}) : std::nullopt;
    case '~':
      return parameters == "11" ? std::optional<Key>(Key{KeyAction::Help}) : std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// A channel picked by c and two digits, 01 to 32: true while it is being
// typed. Once complete, `key` is its mute (none for a number out of range);
// a character that is not a digit ends the pick and is a key of its own.
bool KeyDecoder::Picking(char c, std::optional<Key>& key, bool& done) {
  done = false;
  if (channelDigits_ < 0) {
    if (c != 'c' && c != 'C') return false;
    channelDigits_ = 0;
    channel_ = 0;
    return true;
  }
  if (c < '0' || c > '9') {
    channelDigits_ = -1;
    solo_ = false;
    return false;
  }
  channel_ = channel_ * 10 + (c - '0');
  if (++channelDigits_ < 2) return true;
  channelDigits_ = -1;
  done = true;
  if (channel_ >= 1 && channel_ <= MaxChannel) key = Key{KeyAction::Mute, channel_ - 1};
  return false;
}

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
    if ((c == 's' || c == 'S') && channelDigits_ < 0) {
      solo_ = true;
      continue;
    }
    if (c != Escape) {
      std::optional<Key> picked;
      bool done = false;
      if (Picking(c, picked, done)) continue;
      add(done ? picked : Simple(c));
      continue;
    }
    channelDigits_ = -1;
    if (i + 1 == text.size() || text[i + 1] == Escape) {
      add(Key{KeyAction::Quit});
      continue;
    }
    if (text[i + 1] != '[' && text[i + 1] != 'O') {
      // Alt and a key: a key of its own, which does nothing here.
      add(std::nullopt);
      ++i;
      continue;
    }
    // ESC [ parameters... final byte (0x40 to 0x7E).
    size_t end = i + 2;
    while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
    if (end == text.size()) {
      pending_ = text.substr(i);
      break;
    }
    add(Sequence(std::string_view(text).substr(i + 2, end - i - 2), text[end]));
    i = end;
  }
  return keys;
}

namespace {

// The terminal in key mode, for the signal handlers: one at a time.
int keysFd = -1;
termios cooked{};
termios keyMode{};
volatile sig_atomic_t redrawWanted = 0;

bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Ctrl+Z: the terminal as it was, then stopped as by default; here again
// once continued.
void OnStop(int) {
  const int saved = errno;
  if (keysFd >= 0) tcsetattr(keysFd, TCSANOW, &cooked);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  Handle(SIGTSTP, OnStop);
  errno = saved;
}

// fg: keys at once again, while the terminal is ours (after bg it is not,
// until the next fg); either way the status is drawn again.
void OnContinue(int) {
  const int saved = errno;
  if (keysFd >= 0 && InForeground(keysFd)) tcsetattr(keysFd, TCSANOW, &keyMode);
  redrawWanted = 1;
  errno = saved;
}

void OnResize(int) { redrawWanted = 1; }

}  // namespace

TerminalKeys::TerminalKeys(int fd) : fd_(fd), active_(isatty(fd) && tcgetattr(fd, &saved_) == 0) {
  if (!active_) return;
  termios raw = saved_;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  cooked = saved_;
  keyMode = raw;
  keysFd = fd_;
  Handle(SIGTSTP, OnStop);
  Handle(SIGCONT, OnContinue);
  Handle(SIGWINCH, OnResize);
  if (InForeground(fd_)) tcsetattr(fd_, TCSANOW, &raw);
}

std::vector<Key> TerminalKeys::Read() {
  // In the background a read would stop the program (SIGTTIN).
  if (!active_ || !InForeground(fd_)) return {};
  char bytes[64];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  return n > 0 ? decoder_.Feed(std::string_view(bytes, size_t(n))) : std::vector<Key>{};
}

void TerminalKeys::Wait(double seconds) const {
  const int ms = std::max(int(seconds * 1000), 1);
  if (active_ && InForeground(fd_)) {
    pollfd key{.fd = fd_, .events = POLLIN, .revents = 0};
    poll(&key, 1, ms);
    return;
  }
  const timespec t{ms / 1000, long(ms % 1000) * 1000000};
  nanosleep(&t, nullptr);
}

bool TerminalKeys::TakeRedraw() {
  const bool wanted = redrawWanted != 0;
  redrawWanted = 0;
  return wanted;
}

void TerminalKeys::Restore() {
  if (!active_) return;
  active_ = false;
  for (const int sig : {SIGTSTP, SIGCONT, SIGWINCH}) signal(sig, SIG_DFL);
  keysFd = -1;
  if (InForeground(fd_)) tcsetattr(fd_, TCSANOW, &saved_);
}

}  // namespace dubla_play

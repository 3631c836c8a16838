// The keys of live playback: what the terminal sends, what each key does to
// the song, and the whole path through a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dubla_play/play_keys.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_status.h"
#include "support/play_command.h"
#include "system.h"

namespace dubla_play {
namespace {

struct DecodeCase {
  std::vector<std::string> reads;  // what each read of the terminal gave
  std::vector<Key> keys;
};

TEST(KeyDecoder, TerminalBytesToKeys) {
  using A = KeyAction;
  const std::vector<DecodeCase> cases = {
      {{" qQ"}, {{A::Pause}, {A::Quit}, {A::Quit}}},
      {{"\x1b[C\x1b[D\x1bOA\x1b[B"}, {{A::SeekOn}, {A::SeekBack}, {A::NextOrder}, {A::PreviousOrder}}},
      {{"hlfbnp"}, {{A::SeekBack}, {A::SeekOn}, {A::NextOrder}, {A::PreviousOrder}, {A::NextFile}, {A::PreviousFile}}},
      {{"190!"}, {{A::Mute, 0}, {A::Mute, 8}, {A::Mute, 9}, {A::UnmuteAll}}},
      {{"s3", "s", "0", "sx1"}, {{A::Solo, 2}, {A::Solo, 9}, {A::Mute, 0}}},
      // An arrow cut between two reads; other sequences are passed over, a
      // modified arrow is the arrow.
      {{"\x1b[", "Cz\x1b[5~\x1b[1;5Cn"}, {{A::SeekOn}, {A::SeekOn}, {A::NextFile}}},
      {{"\x1b"}, {{A::Quit}}},
      // Any of the 32 channels: c and two digits, s before it to solo; a
      // number out of range or a pick cut short does nothing.
      {{"c12", "s", "c0", "9c33c1x"}, {{A::Mute, 11}, {A::Solo, 8}}},
      {{"c3", "2sc01"}, {{A::Mute, 31}, {A::Solo, 0}}},
      // Help, the loop; Alt and a key is no quit.
      {{"?\x1bOP\x1b[11~L"}, {{A::Help}, {A::Help}, {A::Help}, {A::Loop}}},
      {{"\x1bq\x1bn", "\x1b\x1b"}, {{A::Quit}, {A::Quit}}},
  };
  for (const DecodeCase& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const std::string& read : c.reads)
      for (const Key& key : decoder.Feed(read)) keys.push_back(key);
    ASSERT_EQ(keys.size(), c.keys.size()) << c.reads[0];
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].action, c.keys[i].action) << c.reads[0] << " key " << i;
      EXPECT_EQ(keys[i].channel, c.keys[i].channel) << c.reads[0] << " key " << i;
    }
  }
}

// Counts the card's sound and how much of it is not silence.
struct Meter : machine::AudioSink {
  void OnAudio(const int16_t* samples, size_t frameCount, uint32_t) override {
    for (size_t i = 0; i < 2 * frameCount; ++i) loud += samples[i] != 0;
    frames += frameCount;
  }
  uint64_t frames = 0;
  uint64_t loud = 0;
};

// Four patterns, the tone started on channel 1 in the first.
Bytes FourOrders() {
  ModFile m;
  m.songLength = 4;
  m.orders = {0, 1, 2, 3};
  m.samples = {ModSample{.lengthWords = 32, .loopStartWords = 0, .loopLengthWords = 32, .name = "tone"}};
  m.cells[{0, 0, 0}] = {0x01, 0xAC, 0x10, 0x00};
  return m.Build();
}

TEST(LiveControls, OrdersSeekAndMuteThroughThePlayer) {
  std::string why;
  Meter meter;
  auto song = ModulePlayback::Load(FourOrders(), machine::Gf1Config{}, why);
  ASSERT_TRUE(song) << why;
  // The card's own output: the limiter's look-ahead would carry a few
  // milliseconds of sound past the moment of muting.
  song->Start({.loops = 1}, &meter, {.cardExact = true});
  dubla::System& s = song->system();
  song->RunTo(machine::PitHz);  // order 0, row 8 or so
  ASSERT_EQ(s.seq.SongOrder, 0);
  // Up: row 0 of the next order from the next row on, as a position jump.
  song->JumpOrders(1);
  song->RunTo(song->Elapsed() + machine::PitHz / 5);
  EXPECT_EQ(s.seq.SongOrder, 1);
  EXPECT_LE(s.seq.SongRow, 2);
  song->JumpOrders(2);
  song->RunTo(song->Elapsed() + machine::PitHz / 5);
  EXPECT_EQ(s.seq.SongOrder, 3);
  // Down, and down past the first order stays there; the rows played before
  // count as new, so the song does not end where it has been.
  song->JumpOrders(-5);
  EXPECT_TRUE(song->RunTo(song->Elapsed() + machine::PitHz / 5));
  EXPECT_EQ(s.seq.SongOrder, 0);

  // On 10 seconds: played, unheard.
  const uint64_t heardBefore = meter.frames, at = song->Elapsed();
  song->SkipTo(at + 10 * machine::PitHz);
  EXPECT_EQ(song->Elapsed(), at + 10 * machine::PitHz);
  EXPECT_EQ(meter.frames, heardBefore);

  // Muted, the tone on channel 1 is silence; unmuted, it sounds again.
  song->MuteChannels(1);
  EXPECT_EQ(song->MutedChannels(), 1u);
  // The few frames made before the mute that wait for the song's end to be
  // ruled out come through first.
  song->RunTo(song->Elapsed() + machine::PitHz / 100);
  const uint64_t loudBefore = meter.loud;
  song->RunTo(song->Elapsed() + machine::PitHz / 2);
  EXPECT_EQ(meter.loud, loudBefore);
  song->MuteChannels(0);
  song->RunTo(song->Elapsed() + machine::PitHz / 2);
  EXPECT_GT(meter.loud, loudBefore);
  song->Stop();
}

// Everything a pseudo-terminal showed until `done` says so or the time is up.
bool AwaitThat(int fd, std::string& seen, const std::function<bool(const std::string&)>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done(seen)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return false;
    char bytes[4096];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) return false;
    seen.append(bytes, size_t(n));
  }
  return true;
}

bool Await(int fd, std::string& seen, const std::string& want, double seconds = 10) {
  return AwaitThat(
      fd, seen, [&](const std::string& text) { return text.find(want) != std::string::npos; }, seconds);
}

// The status line drawn last.
std::string LastStatus(const std::string& seen) {
  const size_t end = seen.rfind("\x1b[K");
  if (end == std::string::npos) return "";
  const size_t start = seen.rfind('\r', end);
  return seen.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The channel meters at its end (x: muted).
std::string Meters(const std::string& seen) {
  const std::string last = LastStatus(seen);
  const size_t from = last.rfind("%  ");
  return from == std::string::npos ? "" : last.substr(from + 3);
}

using LiveKeys = CommandLine;

// dubla-play on a pseudo-terminal of 120 columns with SDL's dummy sound
// device; its process, or -1 with the test skipped where it cannot play.
pid_t StartOnATerminal(const std::vector<std::string>& files, int& master, std::string& seen) {
  winsize size{.ws_row = 24, .ws_col = 120, .ws_xpixel = 0, .ws_ypixel = 0};
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LANG", "C", 1);
    std::vector<char*> argv = {const_cast<char*>(DUBLA_PLAY)};
    for (const std::string& file : files) argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);
    execv(DUBLA_PLAY, argv.data());
    _exit(127);
  }
  if (child < 0 || Await(master, seen, "ord ")) return child;
  if (seen.find("no audio device") != std::string::npos || seen.find("without SDL2") != std::string::npos) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    return -1;
  }
  return child;
}

bool Echoes(int master) {
  termios now{};
  return tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO) != 0;
}

// On a terminal: the status line says which file plays, n and p move
// between files, the arrows seek, space pauses, q quits with exit 0, and
// the terminal echoes again after.
TEST_F(LiveKeys, ThroughAPseudoTerminal) {
  const std::string a = Write("a.mod", Song()), b = Write("b.mod", Song());
  int master = -1;
  std::string seen;
  const pid_t child = StartOnATerminal({a, b}, master, seen);
  if (child < 0) GTEST_SKIP() << seen;
  EXPECT_TRUE(Await(master, seen, "file 1/2")) << seen;
  ASSERT_EQ(write(master, "n", 1), 1);
  EXPECT_TRUE(Await(master, seen, "file 2/2")) << seen;
  ASSERT_EQ(write(master, "p", 1), 1);
  seen.clear();
  EXPECT_TRUE(Await(master, seen, "file 1/2")) << seen;
  // Right: ten seconds on; left: ten seconds back from there.
  ASSERT_EQ(write(master, "\x1b[C", 3), 3);
  EXPECT_TRUE(Await(master, seen, "0:10 / 0:15")) << seen;
  seen.clear();
  ASSERT_EQ(write(master, "\x1b[D", 3), 3);
  EXPECT_TRUE(Await(master, seen, "0:00 / 0:15")) << seen;
  ASSERT_EQ(write(master, " ", 1), 1);
  EXPECT_TRUE(Await(master, seen, "paused")) << seen;
  EXPECT_FALSE(Echoes(master));
  ASSERT_EQ(write(master, "q", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
  EXPECT_TRUE(Echoes(master));
  close(master);
}

// - and + move the level a decibel; a muted channel stays muted when the
// song is played again to seek back, and on; s and a digit once plays that
// channel alone, twice every channel again.
TEST_F(LiveKeys, LevelAndChannelKeysShowOnTheStatusLine) {
  const std::string a = Write("a.mod", Song());
  int master = -1;
  std::string seen;
  const pid_t child = StartOnATerminal({a}, master, seen);
  if (child < 0) GTEST_SKIP() << seen;
  const auto press = [&](const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
  };
  // Waits for the status line to say `says`; the channels it shows then.
  const auto statusSays = [&](const std::string& says) {
    seen.clear();
    const bool came = AwaitThat(
        master, seen, [&](const std::string& text) { return LastStatus(text).find(says) != std::string::npos; }, 5);
    EXPECT_TRUE(came) << says << " never came; last: " << LastStatus(seen);
    return Meters(seen);
  };
  statusSays(" +0 dB ");
  press("-");
  statusSays(" -1 dB ");
  press("++");
  statusSays(" +1 dB ");
  press("1");
  EXPECT_EQ(statusSays("x   "), "x   ");
  press("\x1b[C");
  EXPECT_EQ(statusSays(" 0:10 / "), "x   ") << "muted after a seek on";
  press("\x1b[D");
  EXPECT_EQ(statusSays(" 0:00 / "), "x   ") << "muted after a seek back";
  EXPECT_NE(LastStatus(seen).find(" +1 dB "), std::string::npos) << "the level kept too";
  press("s2");
  EXPECT_EQ(statusSays("x xx"), "x xx");
  press("s2");
  EXPECT_EQ(statusSays("@   "), "@   ") << "every channel back";
  press("q");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
}

// Ctrl+C on the terminal ends the program with 130 and the terminal as it was.
TEST_F(LiveKeys, CtrlCPutsTheTerminalBack) {
  const std::string a = Write("a.mod", Song());
  int master = -1;
  std::string seen;
  const pid_t child = StartOnATerminal({a}, master, seen);
  if (child < 0) GTEST_SKIP() << seen;
  EXPECT_FALSE(Echoes(master));
  ASSERT_EQ(write(master, "\x03", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << seen;
  EXPECT_TRUE(Echoes(master));
  close(master);
}

// Twelve channels, the tone on the first and the twelfth.
Bytes TwelveChannels() {
  ModFile m;
  m.tag = "12CH";
  m.channels = 12;
  m.songLength = 2;
  m.orders = {0, 1};
  m.samples = {ModSample{.lengthWords = 32, .loopStartWords = 0, .loopLengthWords = 32, .name = "tone"}};
  m.cells[{0, 0, 0}] = {0x01, 0xAC, 0x10, 0x00};
  m.cells[{0, 0, 11}] = {0x01, 0xAC, 0x10, 0x00};
  return m.Build();
}

// Waits for a status line whose meters satisfy `good`.
bool AwaitMeters(int fd, std::string& seen, bool (*good)(const std::string&)) {
  return AwaitThat(fd, seen, [&](const std::string& text) { return good(Meters(text)); });
}

bool TwelfthAloneMuted(const std::string& meters) {
  return meters.size() == 12 && meters[11] == 'x' && std::count(meters.begin(), meters.end(), 'x') == 1;
}

// The keys' help, the loop, a channel past the tenth and the level, and
// what the keys set kept into the next file.
TEST_F(LiveKeys, HelpLoopChannelTwelveAndTheLevelKeptIntoTheNextFile) {
  const std::string a = Write("a.mod", TwelveChannels()), b = Write("b.mod", TwelveChannels());
  int master = -1;
  std::string seen;
  const pid_t child = StartOnATerminal({a, b}, master, seen);
  if (child < 0) GTEST_SKIP() << seen;
  ASSERT_EQ(write(master, "?", 1), 1);
  EXPECT_TRUE(Await(master, seen, "Keys while playing:")) << seen;
  EXPECT_TRUE(Await(master, seen, "q, Esc")) << seen;
  ASSERT_EQ(write(master, "L", 1), 1);
  EXPECT_TRUE(Await(master, seen, "loop  file 1/2")) << seen;
  ASSERT_EQ(write(master, "c12++", 5), 5);
  EXPECT_TRUE(Await(master, seen, "+2 dB")) << seen;
  EXPECT_TRUE(AwaitMeters(master, seen, TwelfthAloneMuted)) << Meters(seen);
  // Alt+q is a key, not a quit.
  ASSERT_EQ(write(master, "\x1bqn", 3), 3);
  seen.clear();
  EXPECT_TRUE(Await(master, seen, "file 2/2")) << seen;
  EXPECT_TRUE(Await(master, seen, "+2 dB")) << seen;
  EXPECT_NE(seen.find("loop  file 2/2"), std::string::npos) << seen;
  EXPECT_TRUE(AwaitMeters(master, seen, TwelfthAloneMuted)) << Meters(seen);
  ASSERT_EQ(write(master, "q", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
  close(master);
}

// --repeat-list: after the last file the first again; without it, the end.
TEST_F(LiveKeys, RepeatListComesBackToTheFirstFile) {
  const std::string a = Write("a.mod", Song()), b = Write("b.mod", Song());
  for (const bool repeat : {true, false}) {
    int master = -1;
    std::string seen;
    const pid_t child = StartOnATerminal(
        repeat ? std::vector<std::string>{"--repeat-list", a, b} : std::vector<std::string>{a, b}, master, seen);
    if (child < 0) GTEST_SKIP() << seen;
    ASSERT_EQ(write(master, "n", 1), 1);
    EXPECT_TRUE(Await(master, seen, "file 2/2")) << seen;
    seen.clear();
    ASSERT_EQ(write(master, "n", 1), 1);
    if (repeat) {
      EXPECT_TRUE(Await(master, seen, "file 1/2")) << seen;
      ASSERT_EQ(write(master, "q", 1), 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
    close(master);
  }
}

// Ctrl+Z and fg in a shell with job control: the shell gets the terminal
// as it was, and after fg a key acts at once, without Enter.
TEST_F(LiveKeys, CtrlZThenFgTakesKeysAtOnceAgain) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  const std::string a = Write("a.mod", Song());
  winsize size{.ws_row = 24, .ws_col = 120, .ws_xpixel = 0, .ws_ypixel = 0};
  int master = -1;
  const pid_t shell = forkpty(&master, nullptr, nullptr, &size);
  if (shell == 0) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LANG", "C", 1);
    setenv("PS1", "ready$ ", 1);
    execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(shell, 0);
  std::string seen;
  ASSERT_TRUE(Await(master, seen, "ready$ ")) << seen;
  const std::string command = std::string(DUBLA_PLAY) + " " + a + "\n";
  ASSERT_EQ(write(master, command.data(), command.size()), ssize_t(command.size()));
  if (!Await(master, seen, "ord ")) {
    kill(shell, SIGKILL);
    waitpid(shell, nullptr, 0);
    close(master);
    GTEST_SKIP() << seen;
  }
  ASSERT_EQ(write(master, "\x1a", 1), 1);  // Ctrl+Z
  EXPECT_TRUE(Await(master, seen, "Stopped")) << seen;
  EXPECT_TRUE(Await(master, seen, "ready$ ")) << seen;
  seen.clear();
  ASSERT_EQ(write(master, "fg\n", 3), 3);
  EXPECT_TRUE(Await(master, seen, "a.mod\r\n")) << seen;  // fg names the job, the shell's input done
  // The program takes its terminal up again once continued, however late a
  // loaded machine lets it run.
  const auto keysAtOnce = [&] {
    termios mode{};
    return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  };
  for (int tries = 0; tries < 1000 && !keysAtOnce(); ++tries) usleep(10000);
  seen.clear();
  ASSERT_EQ(write(master, " ", 1), 1);
  EXPECT_TRUE(Await(master, seen, "paused", 5)) << "a key after fg needs Enter: " << seen;
  ASSERT_EQ(write(master, "q", 1), 1);
  EXPECT_TRUE(Await(master, seen, "ready$ ")) << seen;
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  close(master);
}

}  // namespace
}  // namespace dubla_play

#include "dubla_play/play_live.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "audio/headroom.h"
#include "dubla/dubla.h"
#include "dubla_play/play_info.h"
#include "dubla_play/play_run.h"
#include "dubla_play/play_status.h"
#include "files/interrupt_signal.h"
#include "files/printable.h"
#include "system.h"

#ifdef DUBLA_PLAY_LIVE
#include "host/quiet_stderr.h"
#include "live/live_audio.h"
#include "live/live_pulse.h"
#include "live/live_sdl.h"
#endif

namespace dubla_play {

#ifdef DUBLA_PLAY_LIVE
namespace {

using files::Printable;

// How the sound goes out, and how full it is kept: topped up to `high`
// seconds ahead of what is heard whenever it has fallen to `low`; what a
// mute or a level key changes is heard after that much.
struct Output {
  std::unique_ptr<live::SoundOut> sound;
  double low = 0;
  double high = 0;
};

// PulseAudio's own stream: 0.2 s asked of the server, which asks for more
// every 40 ms and so wakes its sink every 60 ms (SDL's stream had it wake
// every 12 ms); the program keeps 0.10 to 0.16 s in it, topped up about 17
// times a second, so a mute or a level key is heard after 0.10 to 0.16 s.
// Seeks, order steps and pause take back what the server holds: they are
// heard within the sink's few milliseconds.
constexpr double PulseSeconds = 0.2;
constexpr double PulseRequestSeconds = 0.04;
constexpr double PulseLowSeconds = 0.10;
constexpr double PulseHighSeconds = 0.16;
// SDL's device, where there is no PulseAudio or SDL_AUDIODRIVER names a
// driver: buffers of 50 ms and its queue kept between 0.11 and 0.19 s (SDL's
// PulseAudio driver then asks four times a buffer, the server 80 times a
// second). Seeks and order steps drop the queue, heard once the device's
// buffer has played.
constexpr int SdlBuffersPerSecond = 20;
constexpr double SdlLowSeconds = 0.11;
constexpr double SdlHighSeconds = 0.19;

// The least read from the library at a time.
constexpr size_t BlockFrames = 1024;
constexpr double NearSeconds = 0.005;
constexpr double GainStepDb = 1;

void Sleep(double seconds) {
  const auto ns = long(seconds * 1e9);
  const timespec t{ns / 1000000000, ns % 1000000000};
  nanosleep(&t, nullptr);
}

// The status on standard error while it is a terminal, redrawn in place.
class StatusDisplay {
 public:
  explicit StatusDisplay(bool shown) : shown_(shown), utf8_(Utf8Terminal()) {}

  void Header(const std::string& file, const ModuleInfo& info) {
    if (!shown_) return;
    std::fprintf(stderr, "%s\n  \"%s\"  %s\n", Printable(file).c_str(), info.title.c_str(), FormatLine(info).c_str());
  }

  bool Shown() const { return shown_; }
  // Whether the line is shown and due to be redrawn: a moment is taken only then.
  bool Due() {
    if (!shown_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::duration<double>(StatusIntervalSeconds)) return false;
    last_ = now;
    return true;
  }

  // One column short of the width, so the terminal never wraps the line.
  void Show(const StatusMoment& m) {
    if (!shown_) return;
    const int width = std::max(TerminalColumns(STDERR_FILENO) - 1, 1);
    std::fprintf(stderr, "\r%s\x1b[K", StatusLine(m, width, utf8_).c_str());
  }

  void End() {
    if (shown_) std::fprintf(stderr, "\n");
  }

  // The keys, asked for with a key: on a terminal even when the status is not.
  void Help() { std::fprintf(stderr, "\r\x1b[KKeys while playing:\n%s", KeysHelp); }

 private:
  bool shown_;
  bool utf8_;
  std::chrono::steady_clock::time_point last_{};
};

// All used channels but `channel`, or none when that is how it stands.
uint32_t Solo(uint32_t muted, int channel, int used) {
  const uint32_t all = used >= 32 ? ~0u : (1u << used) - 1;
  const uint32_t alone = all & ~(1u << channel);
  return muted == alone ? 0 : alone;
}

using Song = std::unique_ptr<dubla_module, decltype(&dubla_close)>;

// One file, live, until it ends or a key moves on; what the keys set stays
// in `listening` for the next file. The song is the library's, read in
// blocks at the device's rate into the device's queue.
class LivePlay {
 public:
  LivePlay(const ModuleInfo& info, const PlayOptions& o, live::SoundOut& device, Listening& listening)
      : info_(info), o_(o), device_(device), listening_(listening), block_(2 * BlockFrames) {
    // One pass through the song, or less where --seconds cuts it short.
    const uint64_t pass = info.times.passClocks, limit = PlayedLimit(o);
    total_ = Seconds(limit > 0 ? std::min(pass, limit) : pass);
  }

  // The song opened with what the listener has set, at its start, its
  // first sound queued; false, with the reason, when it cannot be. With a
  // status line, the library's run for the song clock is made first, so
  // that it does not hold up the sound once it plays.
  bool Start(const std::vector<uint8_t>& bytes, bool statusLine, std::string& why) {
    dubla_module* opened = nullptr;
    char message[512];
    if (dubla_open(bytes.data(), bytes.size(), &opened, message, sizeof message) != DUBLA_OK) {
      if (files::Interrupted()) throw RunInterrupted{};
      return why = message, false;
    }
    song_.reset(opened);
    Configure(song_.get(), o_);
    SetLoops();
    if (listening_.gainDb) SetGain();
    dubla_mute_channels(song_.get(), listening_.muted);
    const std::optional<uint64_t> start = SeekStart(song_.get(), o_, info_.times, why);
    if (!start) return false;
    if (o_.maxClocks > 0) limitEnd_ = *start + o_.maxClocks;
    if (statusLine) dubla_song_time(song_.get());
    return !EndsBeforeStart(song_.get(), Read(BlockFrames), *start, why) && dubla_error(song_.get()) == DUBLA_OK;
  }

  // The output topped up from `lead` to `high` seconds in one piece, so that
  // it is woken once; false once the song has ended.
  bool Fill(double lead, double high) {
    const size_t frames = std::max(BlockFrames, size_t((high - lead) * device_.Rate()));
    return Read(frames) == frames;
  }

  // Why the song stopped early, if it did.
  std::string Failure() const { return dubla_error(song_.get()) == DUBLA_OK ? "" : dubla_error_message(song_.get()); }

  // What a key asks of the song.
  void Apply(const Key& key) {
    dubla_module* song = song_.get();
    switch (key.action) {
      case KeyAction::Pause:
        paused_ = !paused_;
        device_.Pause(paused_);
        break;
      case KeyAction::SeekOn:
        dubla_skip_seconds(song, std::max(0.0, SeekSeconds - Drop()));
        break;
      case KeyAction::SeekBack: {
        // From ten seconds before what is heard once the device's buffer has played.
        const double heard = dubla_position(song) - Drop();
        const auto to = uint64_t(std::max(0.0, heard - SeekSeconds) * machine::PitHz);
        // --seconds still ends the song where it did, not that long after the seek.
        if (limitEnd_) SetTimeLimit(song, std::max<uint64_t>(1, *limitEnd_ - std::min(to, *limitEnd_)));
        SeekToClock(song, to);
        break;
      }
      case KeyAction::NextOrder:
      case KeyAction::PreviousOrder:
        Drop();
        dubla_step_order(song, key.action == KeyAction::NextOrder ? 1 : -1);
        break;
      case KeyAction::Mute:
        if (key.channel < Used()) Mute(listening_.muted ^ (1u << key.channel));
        break;
      case KeyAction::Solo:
        if (key.channel < Used()) Mute(Solo(listening_.muted, key.channel, Used()));
        break;
      case KeyAction::UnmuteAll:
        Mute(0);
        break;
      case KeyAction::LevelUp:
      case KeyAction::LevelDown:
        if (listening_.gainDb) {
          listening_.gainDb =
              std::clamp(*listening_.gainDb + (key.action == KeyAction::LevelUp ? GainStepDb : -GainStepDb),
                         audio::MinGainDb, audio::MaxGainDb);
          SetGain();
        }
        break;
      case KeyAction::Loop:
        listening_.loop = !listening_.loop;
        SetLoops();
        break;
      default:
        break;
    }
  }

  StatusMoment Moment(const Place& place) {
    dubla_module* song = song_.get();
    const double lead = device_.Lead();
    StatusMoment m;
    m.order = dubla_order(song);
    m.orders = info_.orders;
    m.row = dubla_row(song);
    m.pattern = dubla_pattern(song);
    m.elapsed = std::max(0.0, dubla_song_time(song) - lead);
    m.total = total_;
    m.speed = dubla_speed(song);
    m.tempo = dubla_tempo(song);
    for (int c = 0; c < Used(); ++c) m.levels.push_back(uint8_t(std::max(dubla_channel_level(song, c), 0)));
    m.muted = dubla_muted_channels(song);
    m.played = std::max(0.0, dubla_position(song) - lead);
    m.paused = paused_;
    m.loop = listening_.loop;
    m.gainDb = listening_.gainDb;
    m.file = place.file;
    m.files = place.files;
    return m;
  }

  bool Paused() const { return paused_; }

 private:
  int Used() const { return std::min<int>(info_.usedChannels, dubla::MaxChannels); }

  // Frames read and queued: fewer than `frames` once the song has ended.
  size_t Read(size_t frames) {
    block_.resize(2 * frames);
    const size_t made = dubla_read_s16(song_.get(), int(device_.Rate()), frames, block_.data());
    device_.Queue(block_.data(), made);
    return made;
  }

  // The queued sound dropped; its seconds.
  double Drop() {
    const double before = device_.Lead();
    device_.Clear();
    return std::max(0.0, before - device_.Lead());
  }

  void Mute(uint32_t mask) {
    listening_.muted = mask;
    dubla_mute_channels(song_.get(), mask);
  }

  void SetGain() { SetGainDb(song_.get(), *listening_.gainDb); }

  // Passes through the song as the listener has it now.
  void SetLoops() {
    const unsigned loops = listening_.loop ? 0 : std::max(o_.loops, 1u);
    dubla_set(song_.get(), "loops", std::to_string(loops).c_str());
  }

  const ModuleInfo& info_;
  const PlayOptions& o_;
  live::SoundOut& device_;
  Listening& listening_;
  std::vector<int16_t> block_;
  double total_ = 0;
  Song song_{nullptr, dubla_close};
  bool paused_ = false;
  std::optional<uint64_t> limitEnd_;  // where --seconds ends the song, in clocks from its start
};

std::optional<LiveEnd> FileKey(const Key& key) {
  switch (key.action) {
    case KeyAction::Quit:
      return LiveEnd::Quit;
    case KeyAction::NextFile:
      return LiveEnd::Next;
    case KeyAction::PreviousFile:
      return LiveEnd::Previous;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool PlayLive(const std::string& file, const std::vector<uint8_t>& bytes, const PlayOptions& o, TerminalKeys& keys,
              const Place& place, Listening& listening, LiveEnd& end) {
  std::string why;
  std::optional<ModuleInfo> info = AnalyseModule(bytes, o.loops, why, PlayedLimit(o));
  if (files::Interrupted()) throw RunInterrupted{};
  if (!info) {
    Problem(file, why);
    return false;
  }
  Output out;
  {
    host::QuietStderr quiet(!o.verbose && !std::getenv("DUBLA_DEBUG"));
#ifdef DUBLA_LIVE_PULSE
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); !driver || !*driver)
      out = {live::PulseOut::Open("dubla-play", PulseSeconds, PulseRequestSeconds, why), PulseLowSeconds,
             PulseHighSeconds};
#endif
    // SDL is loaded for the first song played, not at the start: renders,
    // the most common run, start faster without it.
    const live::LiveSdl* sdl = out.sound ? nullptr : live::LoadLiveSdl(why);
    if (sdl) {
      // Ctrl+C is ours: it ends the song and the program.
      sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      out = {live::AudioDevice::Open(*sdl, why, SdlBuffersPerSecond), SdlLowSeconds, SdlHighSeconds};
    }
  }
  if (!out.sound) {
    std::fprintf(stderr, "dubla-play: no audio device (%s); --wav renders to a file instead\n", why.c_str());
    end = LiveEnd::NoDevice;
    return false;
  }
  live::SoundOut* device = out.sound.get();
  LivePlay play(*info, o, *device, listening);
  const bool statusLine = !o.quiet && isatty(STDERR_FILENO);
  if (!play.Start(bytes, statusLine, why)) {
    Problem(file, why);
    return false;
  }
  StatusDisplay status(statusLine);
  status.Header(file, *info);
  end = LiveEnd::Played;
  bool moved = false;  // a key ended the file
  for (bool playing = true; playing && !files::Interrupted() && !moved;) {
    for (const Key& key : keys.Read()) {
      if (std::optional<LiveEnd> to = FileKey(key)) {
        end = *to;
        moved = true;
        break;
      }
      if (key.action == KeyAction::Help) status.Help();
      play.Apply(key);
      if (status.Shown()) status.Show(play.Moment(place));
    }
    if (keys.TakeRedraw() && status.Shown()) status.Show(play.Moment(place));
    if (moved) break;
    const double lead = device->Lead();
    // A wait that would end within a few milliseconds is one wake-up more for nothing.
    if (play.Paused() || lead > out.low + NearSeconds) {
      keys.Wait(std::min(play.Paused() ? StatusIntervalSeconds : lead - out.low, StatusIntervalSeconds));
      if (status.Due()) status.Show(play.Moment(place));
      continue;
    }
    playing = play.Fill(lead, out.high);
  }
  if (const std::string failed = play.Failure(); !failed.empty()) {
    status.End();
    Problem(file, failed);
    return false;
  }
  // What is queued still plays out.
  const auto heardBy = std::chrono::steady_clock::now() + std::chrono::duration<double>(device->Lead());
  while (!moved && !files::Interrupted() && std::chrono::steady_clock::now() < heardBy) {
    Sleep(StatusIntervalSeconds / 4);
    if (status.Due()) status.Show(play.Moment(place));
  }
  if (status.Shown()) status.Show(play.Moment(place));
  status.End();
  if (files::Interrupted()) throw RunInterrupted{};
  return true;
}

void ReleaseLiveAudio() {
  if (const live::LiveSdl* sdl = live::LoadedLiveSdl()) sdl->Quit();
}
#else
bool PlayLive(const std::string& file, const std::vector<uint8_t>&, const PlayOptions&, TerminalKeys&, const Place&,
              Listening&, LiveEnd&) {
  Problem(file, "this dubla-play was built without SDL2, so it cannot play live; --wav renders to a file");
  return false;
}

void ReleaseLiveAudio() {}
#endif

}  // namespace dubla_play

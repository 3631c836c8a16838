#include "dubla_play/play_live.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "dubla_play/play_info.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_run.h"
#include "dubla_play/play_status.h"
#include "files/interrupt_signal.h"
#include "files/printable.h"
#include "machine/pc.h"
#include "system.h"

#ifdef DUBLA_PLAY_LIVE
#include "host/quiet_stderr.h"
#include "live/live_audio.h"
#include "live/live_sdl.h"
#endif

namespace dubla_play {

#ifdef DUBLA_PLAY_LIVE
namespace {

using files::Printable;

// Device buffers of 50 ms, and the sound queued ahead of what is heard
// topped up to 0.19 s whenever it has fallen to 0.11 s: the program wakes
// about 12 times a second and SDL's PulseAudio thread 80 (four times a
// buffer), against 200 and 400 with the 10 ms buffers topped up every 5 ms
// before; what a key changes is heard after 0.11 to 0.19 s (0.12 s before).
// Smaller buffers make the sound server wake as often. Keys end the wait at once.
constexpr int BuffersPerSecond = 20;
constexpr double LowLeadSeconds = 0.11;
constexpr double HighLeadSeconds = 0.19;
constexpr uint64_t LiveStepClocks = machine::PitHz / 50;
constexpr uint64_t SeekClocks = uint64_t(SeekSeconds * machine::PitHz);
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

  void Update(const StatusMoment& m) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::duration<double>(StatusIntervalSeconds)) return;
    last_ = now;
    Show(m);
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

// One file, live, until it ends or a key moves on; what the keys set stays
// in `listening` for the next file.
class LivePlay {
 public:
  LivePlay(const std::vector<uint8_t>& bytes, const ModuleInfo& info, const PlayOptions& o, live::LiveAudio& audio,
           Listening& listening)
      : bytes_(bytes), o_(o), audio_(audio), listening_(listening), times_(info.times), clock_(info.times) {
    // One pass through the song, or less where --seconds cuts it short.
    const uint64_t pass = info.times.passClocks;
    total_ = Seconds(o.maxClocks > 0 ? std::min(pass, o.maxClocks) : pass);
  }

  bool Start(std::string& why) {
    song_ = Begin(why);
    return song_ && MoveToStart(*song_, o_, times_, why);
  }

  // False once the song has ended.
  bool Step() {
    const uint64_t before = song_->Elapsed();
    const bool playing = song_->RunTo(before + LiveStepClocks);
    heard_ += song_->Elapsed() - before;
    audio_.CoverTo(heard_);
    return playing;
  }

  // What a key asks of the song; false once the song has ended.
  bool Apply(const Key& key) {
    const int used = std::min<int>(song_->system().song.UsedChannels, dubla::MaxChannels);
    switch (key.action) {
      case KeyAction::Pause:
        paused_ = !paused_;
        break;
      case KeyAction::SeekOn:
        return song_->SkipTo(song_->Elapsed() + SeekClocks);
      case KeyAction::SeekBack:
        return SeekBack();
      case KeyAction::NextOrder:
        song_->JumpOrders(1);
        break;
      case KeyAction::PreviousOrder:
        song_->JumpOrders(-1);
        break;
      case KeyAction::Mute:
        if (key.channel < used) Mute(listening_.muted ^ (1u << key.channel));
        break;
      case KeyAction::Solo:
        if (key.channel < used) Mute(Solo(listening_.muted, key.channel, used));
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
          song_->SetGainDb(*listening_.gainDb);
        }
        break;
      case KeyAction::Loop:
        listening_.loop = !listening_.loop;
        song_->SetLoops(Loops());
        break;
      default:
        break;
    }
    return !song_->Ended();
  }

  StatusMoment Moment(const Place& place) {
    const double lead = audio_.Lead() * double(machine::PitHz);
    const auto heard = uint64_t(std::max(0.0, double(song_->Elapsed()) - lead));
    const dubla::SequencerState& q = song_->system().seq;
    const double at = clock_.At(q.SongOrder, q.SongRow, song_->RowEnteredAt(), heard);
    StatusMoment m = TakeStatusMoment(song_->system(), at, total_);
    m.played = Seconds(heard);
    m.paused = paused_;
    m.loop = listening_.loop;
    m.gainDb = song_->GainDb();
    m.file = place.file;
    m.files = place.files;
    return m;
  }

  bool Paused() const { return paused_; }
  void Stop() { song_->Stop(); }

 private:
  // Passes through the song as the listener has it now.
  unsigned Loops() const { return listening_.loop ? 0 : std::max(o_.loops, 1u); }

  void Mute(uint32_t mask) {
    listening_.muted = mask;
    song_->MuteChannels(mask);
  }

  // The song loaded and started with what the listener has set; null, with
  // the reason, when it does not load.
  std::unique_ptr<ModulePlayback> Begin(std::string& why) {
    std::unique_ptr<ModulePlayback> song = ModulePlayback::Load(bytes_, machine::Gf1Config{}, why);
    if (!song) return nullptr;
    song->Start({.loops = Loops(), .maxClocks = o_.maxClocks}, &audio_,
                {.cardExact = o_.cardExact, .gainDb = listening_.gainDb.value_or(0), .stereo = o_.stereoPercent / 100});
    song->MuteChannels(listening_.muted);
    return song;
  }

  // The song played again from its start, unheard, to ten seconds before
  // what is being heard: the same state as when it was there.
  bool SeekBack() {
    const double heardAt = std::max(0.0, Seconds(song_->Elapsed()) - audio_.Lead());
    const auto target = uint64_t(std::max(0.0, heardAt - SeekSeconds) * machine::PitHz);
    std::string why;
    std::unique_ptr<ModulePlayback> again = Begin(why);
    if (!again) return !song_->Ended();
    song_->Stop();
    song_ = std::move(again);
    return song_->SkipTo(target);
  }

  const std::vector<uint8_t>& bytes_;
  const PlayOptions& o_;
  live::LiveAudio& audio_;
  Listening& listening_;
  const SongTimes& times_;
  SongClock clock_;
  double total_ = 0;
  std::unique_ptr<ModulePlayback> song_;
  uint64_t heard_ = 0;  // virtual time of the sound given to the device
  bool paused_ = false;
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
  std::optional<ModuleInfo> info = AnalyseModule(bytes, o.loops, why, o.maxClocks);
  if (files::Interrupted()) throw RunInterrupted{};
  if (!info) {
    Problem(file, why);
    return false;
  }
  std::unique_ptr<live::LiveAudio> audio;
  {
    host::QuietStderr quiet(!o.verbose && !std::getenv("DUBLA_DEBUG"));
    // SDL is loaded for the first song played, not at the start: renders,
    // the most common run, start faster without it.
    if (const live::LiveSdl* sdl = live::LoadLiveSdl(why)) {
      // Ctrl+C is ours: it ends the song and the program.
      sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      audio = live::LiveAudio::Open(*sdl, why, o.filter.value_or(false), BuffersPerSecond);
    }
  }
  if (!audio) {
    std::fprintf(stderr, "dubla-play: no audio device (%s); --wav renders to a file instead\n", why.c_str());
    end = LiveEnd::NoDevice;
    return false;
  }
  LivePlay play(bytes, *info, o, *audio, listening);
  if (!play.Start(why)) {
    Problem(file, why);
    return false;
  }
  StatusDisplay status(!o.quiet && isatty(STDERR_FILENO));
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
      playing = play.Apply(key) && playing;
      status.Show(play.Moment(place));
    }
    if (keys.TakeRedraw()) status.Show(play.Moment(place));
    if (moved || !playing) break;
    const double lead = audio->Lead();
    if (play.Paused() || lead > LowLeadSeconds) {
      keys.Wait(std::min(play.Paused() ? StatusIntervalSeconds : lead - LowLeadSeconds, StatusIntervalSeconds));
      status.Update(play.Moment(place));
      continue;
    }
    while (playing && audio->Lead() <= HighLeadSeconds) playing = play.Step();
  }
  // What is queued still plays out.
  if (!moved) audio->Drain();
  const auto heardBy = std::chrono::steady_clock::now() + std::chrono::duration<double>(audio->Lead());
  while (!moved && !files::Interrupted() && std::chrono::steady_clock::now() < heardBy) {
    Sleep(StatusIntervalSeconds / 4);
    status.Update(play.Moment(place));
  }
  status.Show(play.Moment(place));
  status.End();
  play.Stop();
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

// Any module through the system's own player, on a fresh emulated PC per
// file: loaded the way the show starts its music, played on virtual time,
// and ended where the song would start over.
//
//   std::string why;
//   auto song = dubla_play::ModulePlayback::Load(bytes, card, why);  // null: `why` says what is wrong
//   song->Start({.loops = 1});
//   while (song->RunTo(song->Elapsed() + step)) { ... }          // false once the song has ended
//   song->Stop();                                                // player stopped and unloaded
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "audio/headroom.h"
#include "audio/stereo_width.h"
#include "machine/gf1.h"

namespace dubla {
struct System;
}

namespace dubla_play {

// The sequencer's state as a row is entered: where, and the pattern loop's
// counters, which make a deliberate replay of a row differ from a repeat.
struct RowVisit {
  uint8_t order = 0;
  uint8_t row = 0;
  uint16_t loopStartRow = 0;
  uint16_t loopCount = 0;
  bool loopActive = false;
};

// The song ends at the first row entered again in the same state (a wrap
// past the last order, a jump or break back), after `loops` such passes;
// loops 0 never ends it.
class RepeatRule {
 public:
  explicit RepeatRule(unsigned loops) : loops_(loops) {}
  bool EndsAt(const RowVisit& visit);
  // After a seek: the rows played so far no longer count as played.
  void Forget() { seen_.clear(); }
  // From now on `loops` passes in all (0: for ever); a song already past
  // them ends where it next starts over.
  void SetLoops(unsigned loops) { loops_ = loops > 0 ? std::max(loops, passes_ + 1) : 0; }
  // Passes completed: the song has started over this many times.
  unsigned Passes() const { return passes_; }

 private:
  unsigned loops_;
  unsigned passes_ = 0;
  std::unordered_set<uint64_t> seen_;
};

// The song's own clock: when each order and row is first entered in the
// song's first pass, from the start of playback.
class SongTimes {
 public:
  static constexpr int Rows = 64;
  static constexpr int Orders = 256;

  void Enter(uint8_t order, uint8_t row, uint64_t clocks);  // the first entry counts
  std::optional<uint64_t> At(int order, int row) const;

  uint64_t passClocks = 0;  // the first pass's length: where the song starts over, or ends

 private:
  static constexpr uint64_t Unknown = ~uint64_t{0};
  std::vector<uint64_t> clocks_;  // order * Rows + row, Unknown where not reached
};

enum class EndReason { None, Repeat, SpeedZero, NoOrder, TimeLimit };

struct SongEnd {
  EndReason reason = EndReason::None;
  uint8_t order = 0;  // the repeated row, or where speed 0 froze the song
  uint8_t row = 0;
  uint64_t clocks = 0;  // virtual time from the start of playback
};

// How an end is named in the JSON description and told in the text one; an
// end at a position is told with " order N row M" after the text.
struct EndReasonText {
  const char* name;
  const char* text;
  bool atPosition;
};
const EndReasonText& TextOf(EndReason reason);

struct PlayLimits {
  unsigned loops = 1;      // passes through the song; 0: no end by repeating
  uint64_t maxClocks = 0;  // 0: no time limit
};

// How the card's sound reaches the sink.
struct PlaySound {
  bool cardExact = false;  // the card's own clipped 16-bit frames: no gain, no limiter
  double gainDb = 0;       // otherwise: the listener's gain over the default level
  double stereo = 1;       // and the separation: 0 mono, 1 the card's own pan
};

// What kind of failure a load's reason tells.
enum class LoadError { None, NotModule, Unsupported, Damaged, TooLarge, Interrupted };

// A song's length by the same rule, on a PC without the card.
inline constexpr double MaxAnalysisSeconds = 4 * 3600;

inline constexpr const char* NotAModule = "not a MOD or S3M module";

// Whether bytes are a module's by its marks ("SCRM", a MOD tag the loader
// takes) or, for the 15-instrument MOD that has none, by a header that
// could be one; what is not goes to no loader.
bool LooksLikeModuleData(const std::vector<uint8_t>& bytes);

class ModulePlayback {
 public:
  // A fresh PC with `card`, the module as its file, and the show's start of
  // the music without its playback: card detection and reset, player
  // initialisation, the load. Null, with a one-line reason, when it fails
  // or Ctrl+C came ("interrupted"), and its kind in `kind` where asked.
  static std::unique_ptr<ModulePlayback> Load(const std::vector<uint8_t>& bytes, const machine::Gf1Config& card,
                                              std::string& why, LoadError* kind = nullptr);
  ~ModulePlayback();
  ModulePlayback(const ModulePlayback&) = delete;
  ModulePlayback& operator=(const ModulePlayback&) = delete;

  dubla::System& system() { return *system_; }
  const dubla::System& system() const { return *system_; }

  // Starts playback; the card's sound from here on goes to `sink`, the last
  // of it once the song has ended.
  void Start(const PlayLimits& limits, machine::AudioSink* sink = nullptr, const PlaySound& sound = {});
  // Plays on to `clocks` after the start, or to the song's end; false once
  // the song has ended.
  bool RunTo(uint64_t clocks);
  const SongEnd& End() const { return end_; }
  // The first pass so far, as played from the start.
  const SongTimes& Times() const { return times_; }
  // When the row playing was entered, from the start of playback.
  uint64_t RowEnteredAt() const { return rowEntered_; }
  bool Ended() const { return end_.reason != EndReason::None; }
  // Virtual time since the start, held at the end once the song has ended.
  uint64_t Elapsed() const;
  // The show's StopMusic: timer and vector restored, voices stopped, patterns freed.
  void Stop();

  // --- Moving about while playing ---
  // Plays on to `clocks` without passing the sound on: the song is where it
  // would be, only nothing of the way there is heard. False once it has ended.
  bool SkipTo(uint64_t clocks);
  // Row 0 of the order `step` playable orders on (or back) from the one
  // playing, the way a position jump does it: from the sequencer's next
  // tick, the notes sounding going on. The song's rows count as new again.
  void JumpOrders(int step);
  // The time limit from the start of playback, as PlayLimits::maxClocks.
  void SetTimeLimit(uint64_t clocks) { maxClocks_ = clocks; }
  // Row 0 of order `order` (below SongLength) the same way.
  void JumpTo(int order);
  // Channels left unheard (bit c: channel c), on the card's voices.
  void MuteChannels(uint32_t mask);
  uint32_t MutedChannels() const;
  // The passes through the song from now on, as RepeatRule::SetLoops.
  void SetLoops(unsigned loops) { repeats_.SetLoops(loops); }
  // The listener's gain, while it has one (not with the card's own output).
  std::optional<double> GainDb() const;
  void SetGainDb(double gainDb);

 private:
  explicit ModulePlayback(const machine::Gf1Config& card);
  static void Interrupt(void* ctx);
  void OnInterrupt();
  void Finish(EndReason reason, uint64_t at);
  void NoEndBeforeNow();
  void PassSound();

  std::unique_ptr<dubla::System> system_;
  class Audio;
  std::unique_ptr<audio::Headroom> headroom_;
  std::unique_ptr<audio::StereoWidth> stereo_;
  std::unique_ptr<Audio> audio_;
  RepeatRule repeats_{1};
  SongTimes times_;
  uint64_t rowEntered_ = 0;
  uint64_t maxClocks_ = 0;
  uint64_t origin_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  SongEnd end_;
  void (*handler_)(void*) = nullptr;
  void* handlerContext_ = nullptr;
  uint64_t ticks_ = 0;  // sequencer ticks seen through the system's tick event
};

}  // namespace dubla_play

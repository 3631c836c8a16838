#include "dubla_play/play_module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include "files/interrupt_signal.h"
#include "hardware/pc_ports.h"
#include "system.h"

namespace dubla_play {

namespace {

constexpr char ModuleFileName[] = "MODULE.DAT";
// Virtual time run in one go: short, so little is played past the end.
constexpr uint64_t SliceClocks = machine::PitHz / 200;

uint64_t Key(const RowVisit& v) {
  return uint64_t(v.order) | uint64_t(v.row) << 8 | uint64_t(v.loopStartRow) << 16 | uint64_t(v.loopCount) << 32 |
         uint64_t(v.loopActive) << 48;
}

std::string Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

LoadError KindOfStatus(uint16_t status) {
  if (status == dubla::LoadTooManyChannels) return LoadError::Unsupported;
  return status == dubla::LoadBadFile ? LoadError::NotModule : LoadError::Damaged;
}

std::string DescribeStatus(uint16_t status) {
  switch (status) {
    case dubla::LoadTooManyChannels:
      return "too many channels (the MOD tag asks for more than 32)";
    case dubla::LoadBadFile:
      return NotAModule;
    default:
      return "the pattern store refused a pattern (status " + std::to_string(status) + ")";
  }
}

std::string DescribeFatal(int code, const std::string& report) {
  const std::string what = report.empty() ? "Runtime error " + std::to_string(code) : Trimmed(report);
  if (code == dubla::ExitOutOfMemory) return "too large for the memory (" + what + ")";
  if (code == dubla::IoReadError) return "damaged: cut short or pointing past its end (" + what + ")";
  return "damaged (" + what + ")";
}

// Ctrl+C during a long load (instruments that share one large sample upload
// it once each), looked at on each of the PC's scan-outs.
struct LoadInterrupted {};

class LoadWatch : public machine::FrameSink {
 public:
  void OnScanOut(const machine::Vga&, const machine::TextScreen&, uint64_t) override {
    if (files::Interrupted()) throw LoadInterrupted{};
  }
};

}  // namespace

bool RepeatRule::EndsAt(const RowVisit& visit) {
  if (seen_.insert(Key(visit)).second || loops_ == 0) return false;
  if (++passes_ >= loops_) return true;
  // Another pass: the song's rows count as new from this one on.
  seen_.clear();
  seen_.insert(Key(visit));
  return false;
}

void SongTimes::Enter(uint8_t order, uint8_t row, uint64_t clocks) {
  if (row >= Rows) return;
  if (clocks_.empty()) clocks_.assign(size_t(Orders) * Rows, Unknown);
  uint64_t& at = clocks_[size_t(order) * Rows + row];
  if (at == Unknown) at = clocks;
}

std::optional<uint64_t> SongTimes::At(int order, int row) const {
  if (clocks_.empty() || order < 0 || order >= Orders || row < 0 || row >= Rows) return std::nullopt;
  const uint64_t at = clocks_[size_t(order) * Rows + size_t(row)];
  return at == Unknown ? std::nullopt : std::optional<uint64_t>(at);
}

const EndReasonText& TextOf(EndReason reason) {
  // In the order of EndReason.
  static constexpr EndReasonText Texts[] = {{"none", "", false},
                                            {"repeat", "repeats from", true},
                                            {"speed 0", "stops at speed 0,", true},
                                            {"no order to play", "no order to play", false},
                                            {"time limit", "still going at the analysis limit", false}};
  static_assert(std::size(Texts) == size_t(EndReason::TimeLimit) + 1);
  return Texts[size_t(reason)];
}

// Passes the card's sound, clipped or wide, on from the start of playback to
// the song's end. The card may hand over frames made during the very
// interrupt that finds the end, before it is found; so only frames before the
// earliest time an end can still be found go on, and the few after it wait
// for the next call.
class ModulePlayback::Audio : public machine::AudioSink, public machine::WideAudioSink {
 public:
  Audio(machine::AudioSink* next, machine::WideAudioSink* wideNext, const SongEnd& end)
      : next_(next), wideNext_(wideNext), end_(end) {}
  // Held sound is counted as given but goes nowhere.
  bool held = false;

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override {
    if (next_) Take(waiting_, frames, frameCount, rate);
  }
  void OnWideAudio(const float* frames, size_t frameCount, uint32_t rate) override {
    if (wideNext_) Take(waitingWide_, frames, frameCount, rate);
  }

  // No end can be found before `clocks` from the start of playback.
  void NoEndBefore(uint64_t clocks) { safeClocks_ = clocks; }
  // Passes on the frames waiting that are now known to come before the end.
  void Release() {
    OnAudio(nullptr, 0, rate_);
    OnWideAudio(nullptr, 0, rate_);
  }

 private:
  template <typename Sample>
  void Take(std::vector<Sample>& waiting, const Sample* frames, size_t frameCount, uint32_t rate) {
    if (rate == 0) return;
    if (rate != rate_) {  // the frames waiting belong to the old rate
      Pass(waiting.data(), waiting.size() / 2, std::numeric_limits<uint64_t>::max());
      waiting.clear();
      rate_ = rate;
      exactRate_ = machine::Gf1ExactRate(rate);
    }
    const uint64_t limit = Limit();
    const size_t passed = Pass(waiting.data(), waiting.size() / 2, limit);
    waiting.erase(waiting.begin(), waiting.begin() + ptrdiff_t(2 * passed));
    const size_t direct = waiting.empty() ? Pass(frames, frameCount, limit) : 0;
    if (end_.reason == EndReason::None && direct < frameCount)
      waiting.insert(waiting.end(), frames + 2 * direct, frames + 2 * frameCount);
  }

  uint64_t FramesBy(uint64_t clocks) const { return uint64_t(double(clocks) * exactRate_ / double(machine::PitHz)); }
  uint64_t Limit() const { return FramesBy(end_.reason != EndReason::None ? end_.clocks : safeClocks_); }

  // How many of `frameCount` frames stay below frame `limit`; they count as sent.
  size_t Due(size_t frameCount, uint64_t limit) {
    frameCount = size_t(std::min<uint64_t>(frameCount, limit > sent_ ? limit - sent_ : 0));
    sent_ += frameCount;
    return frameCount;
  }
  size_t Pass(const int16_t* frames, size_t frameCount, uint64_t limit) {
    frameCount = Due(frameCount, limit);
    if (frameCount > 0 && !held) next_->OnAudio(frames, frameCount, rate_);
    return frameCount;
  }
  size_t Pass(const float* frames, size_t frameCount, uint64_t limit) {
    frameCount = Due(frameCount, limit);
    if (frameCount > 0 && !held) wideNext_->OnWideAudio(frames, frameCount, rate_);
    return frameCount;
  }

  machine::AudioSink* next_;
  machine::WideAudioSink* wideNext_;
  const SongEnd& end_;
  uint32_t rate_ = 0;
  double exactRate_ = 0;
  uint64_t safeClocks_ = 0;
  uint64_t sent_ = 0;
  std::vector<int16_t> waiting_;
  std::vector<float> waitingWide_;
};

ModulePlayback::ModulePlayback(const machine::Gf1Config& card)
    : system_(std::make_unique<dubla::System>(dubla::SystemConfig{.pc = {.gf1 = card}})) {}

ModulePlayback::~ModulePlayback() {
  if (machine::Gf1* gf1 = system_->pc.gf1()) gf1->SetAudioSink(nullptr);
}

bool LooksLikeModuleData(const std::vector<uint8_t>& bytes) {
  constexpr size_t S3mMarkAt = 44, ModTagAt = 1080, OldSampleHeadersAt = 20, OldOrdersAt = 472, OldHeaderBytes = 600;
  constexpr size_t SampleHeaderBytes = 30, SampleVolumeAt = 25;
  const auto at = [&](size_t offset, const char* text) {
    return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, text, 4) == 0;
  };
  if (at(S3mMarkAt, "SCRM")) return true;
  if (bytes.size() >= ModTagAt + 4) {
    const uint8_t* tag = bytes.data() + ModTagAt;
    if (at(ModTagAt, "M.K.") || at(ModTagAt, "M!K!") || std::memcmp(tag + 1, "CHN", 3) == 0 ||
        std::memcmp(tag + 2, "CH", 2) == 0)
      return true;
  }
  // The 15-instrument form has no mark: its sample volumes (0 to 64) and
  // pattern numbers (below 128) are what text and other files lack.
  if (bytes.size() < OldHeaderBytes) return false;
  for (size_t i = 0; i < 15; ++i)
    if (bytes[OldSampleHeadersAt + i * SampleHeaderBytes + SampleVolumeAt] > 64) return false;
  return std::all_of(bytes.begin() + OldOrdersAt, bytes.begin() + OldHeaderBytes, [](uint8_t p) { return p < 128; });
}

std::unique_ptr<ModulePlayback> ModulePlayback::Load(const std::vector<uint8_t>& bytes, const machine::Gf1Config& card,
                                                     std::string& why, LoadError* kind) {
  if (!LooksLikeModuleData(bytes)) {
    if (kind) *kind = LoadError::NotModule;
    return why = NotAModule, nullptr;
  }
  std::unique_ptr<ModulePlayback> song(new ModulePlayback(card));
  dubla::System& s = song->system();
  std::string report;
  s.platform.SetReportSink([&report](std::string_view line) { report = line; });
  s.platform.AddMemoryFile(ModuleFileName, bytes);
  bool loaded = false;
  LoadError error = LoadError::None;
  LoadWatch watch;
  s.pc.vga().SetFrameSink(&watch);
  try {
    dubla::GusDetect(s);
    dubla::GusReset(s);
    dubla::PlayerInit(s);
    dubla::LoadModule(s, ModuleFileName);
    loaded = s.load.LoadStatus == dubla::LoadOk;
    if (!loaded) {
      why = DescribeStatus(s.load.LoadStatus);
      error = KindOfStatus(s.load.LoadStatus);
    }
  } catch (const dubla::ProgramExit& exit) {
    why = DescribeFatal(exit.code, report);
    error = exit.code == dubla::ExitOutOfMemory ? LoadError::TooLarge : LoadError::Damaged;
  } catch (const LoadInterrupted&) {
    why = "interrupted";
    error = LoadError::Interrupted;
  }
  if (kind) *kind = error;
  s.pc.vga().SetFrameSink(nullptr);
  s.platform.SetReportSink(nullptr);
  if (!loaded) return nullptr;
  return song;
}

void ModulePlayback::Start(const PlayLimits& limits, machine::AudioSink* sink, const PlaySound& sound) {
  if (started_) return;
  started_ = true;
  dubla::System& s = *system_;
  repeats_ = RepeatRule(limits.loops);
  maxClocks_ = limits.maxClocks;
  dubla::PlayerStart(s);
  origin_ = s.pc.Now();
  if (machine::Gf1* gf1 = s.pc.gf1()) {
    gf1->RenderTo(origin_);  // the load's silence stays out
    if (sink && !sound.cardExact) {
      headroom_ = std::make_unique<audio::Headroom>(sink, sound.gainDb);
      machine::WideAudioSink* wide = headroom_.get();
      // The card's own pan goes straight on.
      if (sound.stereo != 1) wide = (stereo_ = std::make_unique<audio::StereoWidth>(wide, sound.stereo)).get();
      audio_ = std::make_unique<Audio>(nullptr, wide, end_);
      gf1->SetWideAudioSink(audio_.get());
    } else {
      audio_ = std::make_unique<Audio>(sink, nullptr, end_);
      gf1->SetAudioSink(audio_.get());
    }
  }
  s.events.tick = [this] { ++ticks_; };
  // Watch each interrupt as a resident program chained in front would.
  const dubla::InterruptVector handler = s.platform.GetVector(pic::TimerVector);
  handler_ = handler.fn;
  handlerContext_ = handler.ctx;
  s.platform.SetVector(pic::TimerVector, dubla::InterruptVector{&ModulePlayback::Interrupt, this});
}

void ModulePlayback::Interrupt(void* ctx) { static_cast<ModulePlayback*>(ctx)->OnInterrupt(); }

void ModulePlayback::OnInterrupt() {
  dubla::System& s = *system_;
  const dubla::SequencerState& q = s.seq;
  const uint64_t at = s.pc.Now() - origin_;
  if (audio_) audio_->NoEndBefore(at);
  const uint64_t ticksBefore = ticks_;
  const uint16_t speed = q.Speed, delay = q.PatternDelay;
  const RowVisit entered{0, 0, q.LoopStartRow, q.LoopCount, q.LoopActive};
  if (handler_) handler_(handlerContext_);

  if (ticks_ == ticksBefore || Ended()) return NoEndBeforeNow();
  // A tick that counted nothing: the song has no order to play.
  if (q.Speed > 0 && q.Tick == 0) return Finish(EndReason::NoOrder, at);
  if (speed > 0 && delay == 0 && q.Tick == 1) {
    RowVisit visit = entered;
    visit.order = q.SongOrder;
    visit.row = q.SongRow;
    rowEntered_ = at;
    const bool firstPass = repeats_.Passes() == 0;
    if (firstPass) times_.Enter(visit.order, visit.row, at);
    const bool ends = repeats_.EndsAt(visit);
    if (firstPass && repeats_.Passes() > 0) times_.passClocks = at;
    if (ends) return Finish(EndReason::Repeat, at);
  }
  if (q.Speed == 0) return Finish(EndReason::SpeedZero, at);
  NoEndBeforeNow();
}

// The next end can be found at the next interrupt at the earliest, or at the
// time limit.
void ModulePlayback::NoEndBeforeNow() {
  if (!audio_) return;
  uint64_t clocks = system_->pc.Now() - origin_;
  if (maxClocks_ > 0) clocks = std::min(clocks, maxClocks_);
  audio_->NoEndBefore(clocks);
}

// The frames made so far that come before the end (known or still to be
// found) go on to the sink.
void ModulePlayback::PassSound() {
  if (!audio_) return;
  NoEndBeforeNow();
  audio_->Release();
}

void ModulePlayback::Finish(EndReason reason, uint64_t at) {
  end_ = SongEnd{reason, system_->seq.SongOrder, system_->seq.SongRow, at};
  if (repeats_.Passes() == 0) times_.passClocks = at;
}

bool ModulePlayback::RunTo(uint64_t clocks) {
  if (!started_ || stopped_) return false;
  machine::Pc& pc = system_->pc;
  if (maxClocks_ > 0) clocks = std::min(clocks, maxClocks_);
  const uint64_t target = origin_ + clocks;
  while (!Ended() && pc.Now() < target) pc.AdvanceTo(std::min(target, pc.Now() + SliceClocks));
  if (!Ended() && maxClocks_ > 0 && pc.Now() - origin_ >= maxClocks_) {
    Finish(EndReason::TimeLimit, maxClocks_);
  }
  if (machine::Gf1* gf1 = pc.gf1()) gf1->RenderTo(pc.Now());
  PassSound();
  // Every frame of the song has been passed on: the limiter's last ones follow.
  if (Ended() && headroom_) headroom_->Finish();
  return !Ended();
}

uint64_t ModulePlayback::Elapsed() const {
  if (Ended()) return end_.clocks;
  return started_ ? system_->pc.Now() - origin_ : 0;
}

bool ModulePlayback::SkipTo(uint64_t clocks) {
  if (audio_) audio_->held = true;
  const bool playing = RunTo(clocks);
  if (audio_) audio_->held = false;
  return playing;
}

void ModulePlayback::JumpOrders(int step) {
  if (!started_ || stopped_ || Ended()) return;
  dubla::System& s = *system_;
  dubla::SequencerState& q = s.seq;
  const int length = std::max<int>(s.song.SongLength, 1);
  int order = q.SongOrder;
  // Skip markers are passed over in the direction of the step; the
  // sequencer's own order rule handles a step past either end.
  for (int n = 0; n < std::abs(step); ++n) {
    do {
      order += step > 0 ? 1 : -1;
    } while (order > 0 && order < length && s.song.OrderList[size_t(order)] == dubla::OrderSkip);
    order = std::max(order, 0);
  }
  JumpTo(order >= length ? 0 : order);
}

void ModulePlayback::JumpTo(int order) {
  if (!started_ || stopped_ || Ended()) return;
  dubla::SequencerState& q = system_->seq;
  q.NextOrder = uint8_t(order);
  q.NextRow = 0;
  q.JumpPending = 1;
  repeats_.Forget();
}

void ModulePlayback::MuteChannels(uint32_t mask) {
  if (machine::Gf1* gf1 = system_->pc.gf1()) gf1->SetMutedVoices(mask, system_->pc.Now());
}

uint32_t ModulePlayback::MutedChannels() const {
  const machine::Gf1* gf1 = system_->pc.gf1();
  return gf1 ? gf1->MutedVoices() : 0;
}

std::optional<double> ModulePlayback::GainDb() const {
  if (!headroom_) return std::nullopt;
  return headroom_->GainDb();
}

void ModulePlayback::SetGainDb(double gainDb) {
  if (headroom_) headroom_->SetGainDb(gainDb);
}

void ModulePlayback::Stop() {
  if (stopped_) return;
  stopped_ = true;
  dubla::StopMusic(*system_);
  PassSound();
}

}  // namespace dubla_play

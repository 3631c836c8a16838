#include "host/play_module.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "system.h"

namespace host {

namespace {

constexpr char ModuleFileName[] = "MODULE.DAT";
constexpr uint8_t TimerInterrupt = 0x08;
// The handler takes this many quarter-milliseconds off its countdown on an
// interrupt without a tick; any other change means a tick fell due.
constexpr uint16_t QuartersPerInterrupt = 4;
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

std::string DescribeStatus(uint16_t status) {
  switch (status) {
    case dubla::LoadTooManyChannels:
      return "too many channels (the MOD tag asks for more than 32)";
    case dubla::LoadBadFile:
      return "not a MOD or S3M file";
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

}  // namespace

bool RepeatRule::EndsAt(const RowVisit& visit) {
  if (seen_.insert(Key(visit)).second || loops_ == 0) return false;
  if (++passes_ >= loops_) return true;
  // Another pass: the song's rows count as new from this one on.
  seen_.clear();
  seen_.insert(Key(visit));
  return false;
}

const char* EndReasonName(EndReason reason) {
  switch (reason) {
    case EndReason::None:
      return "none";
    case EndReason::Repeat:
      return "repeat";
    case EndReason::SpeedZero:
      return "speed 0";
    case EndReason::NoOrder:
      return "no order to play";
    case EndReason::TimeLimit:
      return "time limit";
  }
  return "none";
}

// Passes the card's sound on from the start of playback to the song's end.
// The card may hand over frames made during the very interrupt that finds
// the end, before it is found; so only frames before the earliest time an end
// can still be found go on, and the few after it wait for the next call.
class ModulePlayback::Audio : public machine::AudioSink {
 public:
  Audio(machine::AudioSink* next, const SongEnd& end) : next_(next), end_(end) {}

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override {
    if (!next_ || rate == 0) return;
    if (rate != rate_) {  // the frames held belong to the old rate
      Pass(held_.data(), held_.size() / 2, std::numeric_limits<uint64_t>::max());
      held_.clear();
      rate_ = rate;
      exactRate_ = machine::Gf1ExactRate(rate);
    }
    const uint64_t limit = Limit();
    const size_t passed = Pass(held_.data(), held_.size() / 2, limit);
    held_.erase(held_.begin(), held_.begin() + ptrdiff_t(2 * passed));
    const size_t direct = held_.empty() ? Pass(frames, frameCount, limit) : 0;
    if (end_.reason == EndReason::None && direct < frameCount)
      held_.insert(held_.end(), frames + 2 * direct, frames + 2 * frameCount);
  }

  // No end can be found before `clocks` from the start of playback.
  void NoEndBefore(uint64_t clocks) { safeClocks_ = clocks; }
  // Passes on the frames held that are now known to come before the end.
  void Release() { OnAudio(nullptr, 0, rate_); }

 private:
  uint64_t FramesBy(uint64_t clocks) const {
    return uint64_t(double(clocks) * exactRate_ / double(machine::PitHz));
  }
  uint64_t Limit() const { return FramesBy(end_.reason != EndReason::None ? end_.clocks : safeClocks_); }

  // Passes on as many of the frames as stay below frame `limit`.
  size_t Pass(const int16_t* frames, size_t frameCount, uint64_t limit) {
    frameCount = size_t(std::min<uint64_t>(frameCount, limit > sent_ ? limit - sent_ : 0));
    if (frameCount > 0) next_->OnAudio(frames, frameCount, rate_);
    sent_ += frameCount;
    return frameCount;
  }

  machine::AudioSink* next_;
  const SongEnd& end_;
  uint32_t rate_ = 0;
  double exactRate_ = 0;
  uint64_t safeClocks_ = 0;
  uint64_t sent_ = 0;
  std::vector<int16_t> held_;
};

ModulePlayback::ModulePlayback(const machine::Gf1Config& card)
    : system_(std::make_unique<dubla::System>(dubla::SystemConfig{.pc = {.gf1 = card}})) {}

ModulePlayback::~ModulePlayback() {
  if (machine::Gf1* gf1 = system_->pc.gf1()) gf1->SetAudioSink(nullptr);
}

std::unique_ptr<ModulePlayback> ModulePlayback::Load(const std::vector<uint8_t>& bytes, const machine::Gf1Config& card,
                                                     std::string& why) {
  std::unique_ptr<ModulePlayback> song(new ModulePlayback(card));
  dubla::System& s = song->system();
  std::string report;
  s.platform.SetReportSink([&report](std::string_view line) { report = line; });
  s.platform.AddMemoryFile(ModuleFileName, bytes);
  bool loaded = false;
  try {
    dubla::GusDetect(s);
    dubla::GusReset(s);
    dubla::PlayerInit(s);
    dubla::LoadModule(s, ModuleFileName);
    loaded = s.load.LoadStatus == dubla::LoadOk;
    if (!loaded) why = DescribeStatus(s.load.LoadStatus);
  } catch (const dubla::ProgramExit& exit) {
    why = DescribeFatal(exit.code, report);
  }
  s.platform.SetReportSink(nullptr);
  if (!loaded) return nullptr;
  return song;
}

void ModulePlayback::Start(const PlayLimits& limits, machine::AudioSink* sink) {
  if (started_) return;
  started_ = true;
  dubla::System& s = *system_;
  repeats_ = RepeatRule(limits.loops);
  maxClocks_ = limits.maxClocks;
  dubla::PlayerStart(s);
  origin_ = s.pc.Now();
  if (machine::Gf1* gf1 = s.pc.gf1()) {
    gf1->RenderTo(origin_);  // the load's silence stays out
    audio_ = std::make_unique<Audio>(sink, end_);
    gf1->SetAudioSink(audio_.get());
  }
  // Watch each interrupt as a resident program chained in front would.
  const machine::Vector handler = s.platform.GetVector(TimerInterrupt);
  handler_ = handler.fn;
  handlerContext_ = handler.ctx;
  s.platform.SetVector(TimerInterrupt, machine::Vector{&ModulePlayback::Interrupt, this});
}

void ModulePlayback::Interrupt(void* ctx) { static_cast<ModulePlayback*>(ctx)->OnInterrupt(); }

void ModulePlayback::OnInterrupt() {
  dubla::System& s = *system_;
  const dubla::SequencerState& q = s.seq;
  const uint64_t at = s.pc.Now() - origin_;
  if (audio_) audio_->NoEndBefore(at);
  const uint16_t countdown = s.timer.TickCountdown;
  const uint16_t speed = q.Speed, delay = q.PatternDelay;
  const RowVisit entered{0, 0, q.LoopStartRow, q.LoopCount, q.LoopActive};
  if (handler_) handler_(handlerContext_);

  const bool ticked = uint16_t(countdown - s.timer.TickCountdown) != QuartersPerInterrupt;
  if (!ticked || Ended()) return NoEndBeforeNow();
  // A tick that counted nothing: the song has no order to play.
  if (q.Speed > 0 && q.Tick == 0) return Finish(EndReason::NoOrder, at);
  if (speed > 0 && delay == 0 && q.Tick == 1) {
    RowVisit visit = entered;
    visit.order = q.SongOrder;
    visit.row = q.SongRow;
    if (repeats_.EndsAt(visit)) return Finish(EndReason::Repeat, at);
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
}

bool ModulePlayback::RunTo(uint64_t clocks) {
  if (!started_ || stopped_) return false;
  machine::Pc& pc = system_->pc;
  if (maxClocks_ > 0) clocks = std::min(clocks, maxClocks_);
  const uint64_t target = origin_ + clocks;
  while (!Ended() && pc.Now() < target) pc.AdvanceTo(std::min(target, pc.Now() + SliceClocks));
  if (!Ended() && maxClocks_ > 0 && pc.Now() - origin_ >= maxClocks_) {
    end_ = SongEnd{EndReason::TimeLimit, system_->seq.SongOrder, system_->seq.SongRow, maxClocks_};
  }
  if (machine::Gf1* gf1 = pc.gf1()) gf1->RenderTo(pc.Now());
  PassSound();
  return !Ended();
}

uint64_t ModulePlayback::Elapsed() const {
  if (Ended()) return end_.clocks;
  return started_ ? system_->pc.Now() - origin_ : 0;
}

void ModulePlayback::Stop() {
  if (stopped_) return;
  stopped_ = true;
  dubla::StopMusic(*system_);
  PassSound();
}

}  // namespace host

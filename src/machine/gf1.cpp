#include "machine/gf1.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "hardware/gf1_registers.h"
#include "machine/gf1_mix.h"
#include "machine/pc.h"

namespace machine {

namespace {

// The card's ports, registers and bits, shared with the driver.
using namespace gf1;

constexpr size_t OutFramesMax = 4096;

// Frames between ramp increments, by bits 7..6 of the rate ("Volume Ramp
// Rate", 2.6.2.7 of the card's Lowlevel ToolKit).
constexpr std::array<uint16_t, 4> RampDivisors = {1, 8, 64, 512};

// Pan attenuation in 12-bit volume steps; the last position silences the side
// (the positions are those of "Pan Position", 2.6.2.13; the documentation
// gives no attenuations, these follow published measurements of the card).
constexpr std::array<uint16_t, 16> PanAttenuation = {0,   13,  26,  41,  57,  75,  94,  116,
                                                     141, 169, 203, 244, 297, 372, 500, 4096};

// Gain of a 12-bit volume less the pan's attenuation: (256 + mantissa) <<
// exponent, 0 for silence (the logarithmic volume of "Current Volume", 2.6.2.10).
int32_t SideGain(uint16_t volume, uint16_t attenuation) {
  if (volume <= attenuation) return 0;
  const int v = volume - attenuation;
  return (256 + (v & 0xFF)) << (v >> 8);
}

uint16_t RampDivisor(uint8_t rate) { return RampDivisors[rate >> RampIntervalShift]; }

// A voice stopped with its ramp stopped stays as it is until one of its
// registers is written, and every write brings the voice up to date first:
// until then it need not be looked at (the frame it is mixed to may lag).
bool StandsStill(const Gf1::Voice& v) { return (v.control & Halted) != 0 && (v.rampControl & Halted) != 0; }

bool IsVoiceRegister(uint8_t reg) { return reg < RegActiveVoices; }

bool Is16BitRegister(uint8_t reg) {
  switch (reg) {
    case RegFrequency:
    case RegLoopStartHigh:
    case RegLoopStartLow:
    case RegEndHigh:
    case RegEndLow:
    case RegVolume:
    case RegPositionHigh:
    case RegPositionLow:
    case RegDramLow:
      return true;
    default:
      return false;
  }
}

// A 20.9 address held as high word (bits 12..0) over low word, as the card keeps it.
void SetHigh(uint32_t& address, uint16_t value) {
  address = (address & 0xFFFF) | (uint32_t(value & AddressField) << 16);
}
void SetLow(uint32_t& address, uint16_t value) { address = (address & ~uint32_t(0xFFFF)) | value; }
uint16_t High(uint32_t address) { return uint16_t((address >> 16) & AddressField); }
uint16_t Low(uint32_t address) { return uint16_t(address); }

}  // namespace

double Gf1ExactRate(uint32_t rateHz) {
  for (int voices = MinActiveVoices; voices <= MaxActiveVoices; ++voices)
    if (Gf1RateHz(voices) == rateHz) return Gf1FrameRate(voices);
  return double(rateHz);
}

Gf1::Gf1(const Gf1Config& config) : config_(config) {
  const uint32_t size = config.memoryBytes;
  if (size != (256u << 10) && size != (512u << 10) && size != (1u << 20))
    throw std::invalid_argument("GF1 memory must be 256 KB, 512 KB or 1 MB");
  memory_.reset(static_cast<int8_t*>(std::calloc(size + MixMemoryPadding, 1)));
  if (!memory_) throw std::bad_alloc();
  // Missing address lines alias: a smaller card repeats its memory.
  memoryMask_ = size - 1;
  mix_.resize(2 * MixStride);
  out_.reserve(2 * OutFramesMax);
  globals_[RegActiveVoices] = ActiveVoicesFixedBits | (MinActiveVoices - 1);
}

// Frames due so far are made for the old sink (none reaches the new one).
void Gf1::SetAudioSink(AudioSink* sink) {
  CatchUpAll();
  out_.clear();
  wideFrames_ = 0;
  sink_ = sink;
  wideSink_ = nullptr;
}

void Gf1::SetWideAudioSink(WideAudioSink* sink) {
  SetAudioSink(nullptr);
  wideSink_ = sink;
  // Room for the frames made before a flush, so they are written only once.
  if (sink) wideOut_.resize(2 * (OutFramesMax + BlockFrames));
}

// --- Ports ---

uint8_t Gf1::SyncedIn8(uint16_t port, uint64_t now) {
  switch (uint16_t(port - config_.basePort)) {
    case IrqStatusPort:
      return 0;  // the card's interrupt line is not wired to the PC
    case VoiceSelectPort:
      return voiceSelect_;
    case RegisterSelectPort:
      return registerSelect_;
    case DataLowPort:
      SyncForRead(SelectedRegister(), now);
      return uint8_t(ReadRegister());
    case DataHighPort:
      SyncForRead(SelectedRegister(), now);
      return SelectedIs16Bit() ? uint8_t(ReadRegister() >> 8) : uint8_t(ReadRegister());
    case DramPort:
      return uint8_t(memory_[DramAddress()]);
    default:
      return 0xFF;
  }
}

// The ports that may change what is heard.
void Gf1::SyncedOut8(uint16_t port, uint8_t value, uint64_t now) {
  switch (uint16_t(port - config_.basePort)) {
    case MixControlPort:
      Advance(now);
      CatchUpAll();
      mixControl_ = value;
      break;
    case DataHighPort:
      SyncFor(registerSelect_, now);
      if (SelectedIs16Bit())
        WriteRegister16(uint16_t(value << 8 | dataLow_));
      else
        WriteRegister8(value);
      break;
    case DramPort:  // any playing voice may be reading the byte
      if (!voicesIdle_ && AnyVoicePlays()) {
        Advance(now);
        CatchUpAll();
      }
      WriteMemory(DramAddress(), value);
      break;
    default:
      break;  // IRQ/DMA and register control: no effect on the sound
  }
}

// A voice register concerns the selected voice alone; the active voice count
// and the reset register concern them all; the rest none.
void Gf1::SyncFor(uint8_t reg, uint64_t now) {
  if (IsVoiceRegister(reg)) {
    Advance(now);
    CatchUp(voiceSelect_);
  } else if (reg == RegActiveVoices || reg == RegReset) {
    Advance(now);
    CatchUpAll();
  }
}

// The timer interrupt reads every voice's ramp control once a millisecond.
// That register changes only when a running ramp reaches its bound, so unless
// the bound falls within the frames the voice is behind, the voice can stay
// behind: it is then mixed in long runs rather than a millisecond at a time.
void Gf1::SyncForRead(uint8_t reg, uint64_t now) {
  if (reg != RegRampControl) return SyncFor(reg, now);
  Advance(now);
  const auto voice = size_t(voiceSelect_);
  if (framesDue_ - mixedTo_[voice] >= FramesToRampEnd(voices_[voice])) CatchUp(voiceSelect_);
}

// Frames until the ramp's step that reaches its bound; "never" for a ramp
// that does not run or cannot move.
uint64_t Gf1::FramesToRampEnd(const Voice& v) {
  constexpr uint64_t Never = std::numeric_limits<uint64_t>::max();
  if ((v.rampControl & Halted) != 0) return Never;
  const int step = v.rampRate & RampIncrementField;
  const bool down = v.rampControl & Decreasing;
  const int distance = down ? v.volume - (v.rampStart << RampBoundShift) : (v.rampEnd << RampBoundShift) - v.volume;
  uint64_t steps = 1;  // a bound already passed is met by the next step
  if (distance > 0) {
    if (step == 0) return Never;
    steps = uint64_t((distance + step - 1) / step);
  }
  return v.rampCountdown + (steps - 1) * RampDivisor(v.rampRate);
}

// --- Registers ---

// Read numbers (0x80 and up) name the register 0x80 below them.
uint8_t Gf1::SelectedRegister() const {
  return registerSelect_ >= ReadOffset ? uint8_t(registerSelect_ - ReadOffset) : registerSelect_;
}

bool Gf1::SelectedIs16Bit() const { return Is16BitRegister(SelectedRegister()); }

// The copy past the end keeps the mixing loop's view of memory whole.
void Gf1::WriteMemory(uint32_t address, uint8_t value) {
  memory_[address] = int8_t(value);
  if (address < MixMemoryPadding) memory_[memoryMask_ + 1 + address] = int8_t(value);
}

bool Gf1::WriteDramRun(uint16_t dataLowPort, uint16_t dramPort, uint32_t address, const uint8_t* bytes, size_t count,
                       uint8_t bias) {
  const int base = config_.basePort;
  if (count == 0 || dataLowPort != base + DataLowPort || dramPort != base + DramPort || registerSelect_ != RegDramLow ||
      (!voicesIdle_ && AnyVoicePlays()))
    return false;
  // Sample memory may alias anything: the loop keeps what it needs in locals,
  // and the copy past the end follows once, after it.
  const uint32_t page = uint32_t(globals_[RegDramHigh] & DramHighField) << 16;
  const uint32_t mask = memoryMask_;
  int8_t* memory = memory_.get();
  for (size_t k = 0; k < count; ++k) memory[(page | uint16_t(address + k)) & mask] = int8_t(uint8_t(bytes[k] - bias));
  std::copy_n(memory, MixMemoryPadding, memory + mask + 1);
  globals_[RegDramLow] = uint16_t(address + count - 1);
  dataLow_ = uint8_t(address + count - 1);
  return true;
}

size_t Gf1::RampPollRun(uint16_t voicePort, uint16_t selectPort, uint16_t dataPort, uint8_t readRegister, uint8_t first,
                        size_t count) {
  const int base = config_.basePort;
  if (voicePort != base + VoiceSelectPort || selectPort != base + RegisterSelectPort ||
      dataPort != base + DataHighPort || readRegister != (RegRampControl | ReadOffset))
    return 0;
  size_t k = 0;
  for (; k < count; ++k) {
    const uint8_t halted = voices_[size_t((first + k) & (MaxActiveVoices - 1))].rampControl & Halted;
    if (halted == 0 || halted == Stopped) break;
  }
  if (k > 0) {
    voiceSelect_ = uint8_t(first + k - 1) & (MaxActiveVoices - 1);
    registerSelect_ = readRegister;
  }
  return k;
}

uint32_t Gf1::DramAddress() const {
  return ((uint32_t(globals_[RegDramHigh] & DramHighField) << 16) | globals_[RegDramLow]) & memoryMask_;
}

void Gf1::WriteRegister8(uint8_t value) {
  const uint8_t reg = registerSelect_;
  if (IsVoiceRegister(reg)) {
    Voice& v = voices_[voiceSelect_];
    switch (reg) {
      case RegVoiceControl:
        v.control = (value & Stop) ? uint8_t(value | Stopped) : value;
        voicesIdle_ = false;
        break;
      case RegRampRate:
        v.rampRate = value;
        break;
      case RegRampStart:
        v.rampStart = value;
        break;
      case RegRampEnd:
        v.rampEnd = value;
        break;
      case RegPan:
        v.pan = value & PanField;
        break;
      case RegRampControl:
        v.rampControl = (value & Stop) ? uint8_t(value | Stopped) : value;
        v.rampCountdown = RampDivisor(v.rampRate);
        break;
      default:
        break;
    }
    return;
  }
  if (reg == RegActiveVoices) return SetActiveVoices(value);
  if (reg == RegReset) return SetReset(value);
  if (reg < globals_.size()) globals_[reg] = value;
}

void Gf1::WriteRegister16(uint16_t value) {
  const uint8_t reg = registerSelect_;
  Voice& v = voices_[voiceSelect_];
  switch (reg) {
    case RegFrequency:
      v.frequency = value;
      break;
    case RegLoopStartHigh:
      SetHigh(v.loopStart, value);
      break;
    case RegLoopStartLow:
      SetLow(v.loopStart, value);
      break;
    case RegEndHigh:
      SetHigh(v.end, value);
      break;
    case RegEndLow:
      SetLow(v.end, value);
      break;
    case RegVolume:
      v.volume = value >> VolumeShift;
      break;
    case RegPositionHigh:
      SetHigh(v.position, value);
      break;
    case RegPositionLow:
      SetLow(v.position, value);
      break;
    case RegDramLow:
      globals_[RegDramLow] = value;
      break;
    default:
      break;
  }
}

uint16_t Gf1::ReadRegister() const {
  const uint8_t reg = SelectedRegister();
  if (!IsVoiceRegister(reg)) return reg < globals_.size() ? globals_[reg] : 0;
  const Voice& v = voices_[voiceSelect_];
  switch (reg) {
    case RegVoiceControl:
      return v.control;
    case RegFrequency:
      return v.frequency;
    case RegLoopStartHigh:
      return High(v.loopStart);
    case RegLoopStartLow:
      return Low(v.loopStart);
    case RegEndHigh:
      return High(v.end);
    case RegEndLow:
      return Low(v.end);
    case RegRampRate:
      return v.rampRate;
    case RegRampStart:
      return v.rampStart;
    case RegRampEnd:
      return v.rampEnd;
    case RegVolume:
      return uint16_t(v.volume << VolumeShift);
    case RegPositionHigh:
      return High(v.position);
    case RegPositionLow:
      return Low(v.position);
    case RegPan:
      return v.pan;
    case RegRampControl:
      return v.rampControl;
    default:
      return 0;
  }
}

void Gf1::SetActiveVoices(uint8_t value) {
  globals_[RegActiveVoices] = value;
  const int voices = std::max(MinActiveVoices, (value & LastVoiceField) + 1);
  if (voices == activeVoices_) return;
  Flush();  // the frames made so far (all voices are up to date) belong to the old rate
  for (int v = activeVoices_; v < voices; ++v) mixedTo_[size_t(v)] = framesDue_;
  activeVoices_ = voices;
  voicesIdle_ = false;
}

void Gf1::SetReset(uint8_t value) {
  globals_[RegReset] = value;
  if (value & ResetRun) return;
  for (Voice& v : voices_) {
    v.control |= Halted;
    v.rampControl |= Halted;
  }
}

// --- Sound ---

void Gf1::Advance(uint64_t now) {
  if (now <= renderedTo_) return;
  phase_ += (now - renderedTo_) * Gf1VoiceCycleHz;
  renderedTo_ = now;
  const uint64_t frameCost = uint64_t(activeVoices_) * PitHz;
  if (phase_ < frameCost) return;  // most port accesses: no frame due, no division
  framesDue_ += phase_ / frameCost;
  phase_ %= frameCost;
}

void Gf1::RenderTo(uint64_t now) {
  Advance(now);
  CatchUpAll();
  Flush();
}

void Gf1::SetMutedVoices(uint32_t mask, uint64_t now) {
  RenderTo(now);
  muted_ = mask;
}

void Gf1::Flush() {
  if (sink_ && !out_.empty()) sink_->OnAudio(out_.data(), out_.size() / 2, RateHz());
  if (wideSink_ && wideFrames_ > 0) wideSink_->OnWideAudio(wideOut_.data(), wideFrames_, RateHz());
  out_.clear();
  wideFrames_ = 0;
}

bool Gf1::Audible() const {
  const uint8_t reset = uint8_t(globals_[RegReset]);
  return (sink_ || wideSink_) && (reset & ResetRun) && (reset & ResetDacEnable) && !(mixControl_ & LineOutOff);
}

// One voice up to the frames due; when they no longer fit in the mix, every
// voice, and the finished frames go out.
void Gf1::CatchUp(int voice) {
  if (framesDue_ - mixFrom_ > uint64_t(BlockFrames)) CatchUpAll();
  MixVoiceTo(voice, framesDue_);  // also a voice that stood still, left behind
}

void Gf1::CatchUpAll() {
  while (mixFrom_ < framesDue_) {
    const uint64_t to = std::min(framesDue_, mixFrom_ + uint64_t(BlockFrames));
    for (int v = 0; v < activeVoices_; ++v)
      if (!StandsStill(voices_[size_t(v)])) MixVoiceTo(v, to);
    GiveOut(int(to - mixFrom_));
    mixFrom_ = to;
  }
}

// A voice that is stopped as far as it has been mixed stays stopped until a
// write of its control register (or a larger voice count); until then no
// voice needs to be looked at again.
bool Gf1::AnyVoicePlays() {
  for (int v = 0; v < activeVoices_; ++v)
    if ((voices_[size_t(v)].control & Halted) == 0) return true;
  voicesIdle_ = true;
  return false;
}

// Whether the card runs and is heard only changes after CatchUpAll, so it
// holds for every frame a voice is behind. Voices past the active count and
// voices of a card in reset stand still, and so does a voice stopped with its
// ramp stopped.
void Gf1::MixVoiceTo(int voice, uint64_t frame) {
  uint64_t& at = mixedTo_[size_t(voice)];
  if (at >= frame) return;
  if (voice < activeVoices_ && (globals_[RegReset] & ResetRun) && !StandsStill(voices_[size_t(voice)])) {
    const bool heard = Audible() && (muted_ >> voice & 1) == 0;
    double* mix = heard ? mix_.data() + (at - mixFrom_) : nullptr;
    MixVoice(voices_[size_t(voice)], mix, int(frame - at));
  }
  at = frame;
}

// Hands the first `frames` frames of the mix on, every voice being past them.
// The clip or the wide conversion empties them as it takes them, and no voice
// is mixed past them: the mix is empty for the frames that follow.
void Gf1::GiveOut(int frames) {
  if (!sink_ && !wideSink_) return;
  const bool audible = Audible();
  // Zeros: the silence of a muted card.
  if (wideSink_) {
    float* at = wideOut_.data() + 2 * wideFrames_;
    if (audible)
      WideMix(mix_.data(), mix_.data() + MixStride, at, frames);
    else
      std::fill_n(at, 2 * frames, 0.0f);
    wideFrames_ += size_t(frames);
  } else {
    const size_t at = out_.size();
    out_.resize(at + 2 * size_t(frames));
    if (audible) ClipMix(mix_.data(), mix_.data() + MixStride, out_.data() + at, frames);
  }
  if (out_.size() >= 2 * OutFramesMax || wideFrames_ >= OutFramesMax) Flush();
}

// The voice and its volume ramp move on independently: a ramp keeps running
// on a stopped voice, as on the card. With no mix buffer only the state moves.
// A ramp that steps before its bound is taken in one go up to the bound
// (unless runs are logged: they are then cut at every step).
void Gf1::MixVoice(Voice& v, double* mix, int frames) const {
  int done = 0;
  while (done < frames) {
    const bool voiceRuns = (v.control & Halted) == 0;
    const bool rampRuns = (v.rampControl & Halted) == 0;
    if (!voiceRuns && !rampRuns) return;
    int span = frames - done;
    if (voiceRuns && rampRuns && mix && !runLog_) {
      const uint64_t toEnd = FramesToRampEnd(v);
      if (toEnd > v.rampCountdown && toEnd != std::numeric_limits<uint64_t>::max()) {
        span = int(std::min<uint64_t>(uint64_t(span), toEnd));
        PlayRamped(v, mix + done, span);
        done += span;
        continue;
      }
    }
    if (rampRuns) span = std::min<int>(span, v.rampCountdown);
    const int played = voiceRuns ? PlaySpan(v, mix ? mix + done : nullptr, span) : span;
    done += played;
    if (!rampRuns) continue;
    v.rampCountdown = uint16_t(v.rampCountdown - played);
    if (v.rampCountdown == 0) {
      StepRamp(v);
      v.rampCountdown = RampDivisor(v.rampRate);
    }
  }
}

// `frames` frames of a running voice under a running ramp that reaches its
// bound with their last step at the latest. The ramp does not depend on the
// voice, so its steps come first, each frame's gains noted; the voice then
// plays the frames with them, in runs as long as its own bounds allow (it may
// stop on the way; the ramp runs on, as it would have).
void Gf1::PlayRamped(Voice& v, double* mix, int frames) const {
  std::array<double, BlockFrames> left, right;
  const double scale = (v.control & SixteenBit) ? 1 : 256;
  const uint16_t leftAttenuation = PanAttenuation[v.pan], rightAttenuation = PanAttenuation[15 - v.pan];
  bool heard = false;
  const auto segment = [&](int from, int count) {
    const double l = SideGain(v.volume, leftAttenuation) * scale;
    const double r = SideGain(v.volume, rightAttenuation) * scale;
    heard = heard || l != 0 || r != 0;
    for (int k = from; k < from + count; ++k) {
      left[size_t(k)] = l;
      right[size_t(k)] = r;
    }
  };
  // The volume until the next step, then one segment a step. Only a step at
  // the frames' end can reach the bound: the ones before move the volume by
  // the rate.
  const int divisor = RampDivisor(v.rampRate);
  const int delta = (v.rampControl & Decreasing) ? -(v.rampRate & RampIncrementField) : v.rampRate & RampIncrementField;
  int count = std::min<int>(frames, v.rampCountdown);
  int untilStep = v.rampCountdown - count;
  segment(0, count);
  for (int k = count; k < frames; k += count) {
    v.volume = uint16_t(v.volume + delta);
    count = std::min(frames - k, divisor);
    untilStep = divisor - count;
    segment(k, count);
  }
  v.rampCountdown = uint16_t(untilStep);
  if (untilStep == 0) {
    StepRamp(v);
    v.rampCountdown = RampDivisor(v.rampRate);
  }
  PlaySpan(v, heard ? mix : nullptr, frames, left.data(), right.data());
}

// Plays up to `frames` frames of a running voice; fewer when a one-shot voice
// reaches its bound and stops. Forward voices are bounded by the end address,
// backward ones by the loop start. Each frame's gains come from the tables
// when given, else from the voice's volume and pan.
int Gf1::PlaySpan(Voice& v, double* mix, int frames, const double* leftGains, const double* rightGains) const {
  const uint32_t speed = v.frequency >> 1;
  const bool wide = v.control & SixteenBit;
  const double scale = wide ? 1 : 256;
  const double left = leftGains ? 0 : SideGain(v.volume, PanAttenuation[v.pan]) * scale;
  const double right = leftGains ? 0 : SideGain(v.volume, PanAttenuation[15 - v.pan]) * scale;
  const bool silent = mix == nullptr || (!leftGains && left == 0 && right == 0);
  int done = 0;
  while (done < frames) {
    const bool back = v.control & Backward;
    const uint32_t step = back ? 0u - speed : speed;
    const int64_t start = v.loopStart, end = v.end;
    // Frames until the position reaches its bound: the least k >= 1 with the
    // position k steps on at or past it (the check follows each frame's step).
    const int64_t distance = back ? int64_t(v.position) - start : end - int64_t(v.position);
    uint64_t toBound = std::numeric_limits<uint64_t>::max();
    if (distance <= 0)
      toBound = 1;
    else if (speed > 0 && uint64_t(distance) <= uint64_t(frames - done) * speed)  // within reach: divide
      toBound = (uint64_t(distance) + speed - 1) / speed;
    const int run = int(std::min<uint64_t>(uint64_t(frames - done), toBound));
    if (!silent) {
      const MixRun r{wide,       memory_.get(),          memoryMask_, v.position, step, left, right,
                     mix + done, mix + done + MixStride, run};
      if (leftGains) {
        MixVoiceRunRamped(r, leftGains + done, rightGains + done);
      } else {
        if (runLog_) runLog_->push_back(r);
        MixVoiceRun(r);
      }
    }
    v.position += uint32_t(run) * step;
    done += run;
    if (uint64_t(run) != toBound) break;
    if (v.control & IrqEnable) v.control |= IrqPending;
    if (!(v.control & Loop)) {
      v.position = uint32_t(back ? start : end);
      v.control |= Stopped;
      break;
    }
    // Positions stay far below 2^31, so a step past 0 reads back as negative.
    const int64_t at = int32_t(v.position);
    const int64_t over = back ? start - at : at - end;
    if (v.control & Bidirectional) {
      v.control ^= Backward;
      v.position = uint32_t(back ? start + over : end - over);
    } else {
      v.position = uint32_t(back ? end - over : start + over);
    }
  }
  return done;
}

// One ramp step toward its bound: upward to the end, downward to the start.
void Gf1::StepRamp(Voice& v) const {
  const int step = v.rampRate & RampIncrementField;
  const int low = v.rampStart << RampBoundShift;
  const int high = v.rampEnd << RampBoundShift;
  const bool down = v.rampControl & Decreasing;
  const int next = down ? v.volume - step : v.volume + step;
  const bool reached = down ? next <= low : next >= high;
  if (!reached) {
    v.volume = uint16_t(next);
    return;
  }
  if (v.rampControl & IrqEnable) v.rampControl |= IrqPending;
  if (!(v.rampControl & Loop)) {
    v.volume = uint16_t(down ? low : high);
    v.rampControl |= Stopped;
  } else if (v.rampControl & Bidirectional) {
    v.volume = uint16_t(down ? low : high);
    v.rampControl ^= Decreasing;
  } else {
    v.volume = uint16_t(down ? high : low);
  }
}

}  // namespace machine

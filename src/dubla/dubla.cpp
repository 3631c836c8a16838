// The C API over dubla-play's own playback: a module on a fresh PC per
// handle, its sound through the same gain, limiter and rate conversion as
// dubla-play's WAV files, read in whatever pieces the caller asks for.
#include "dubla/dubla.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "audio/headroom.h"
#include "audio/resampler.h"
#include "audio/stereo_width.h"
#include "dubla_play/play_info.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_options.h"
#include "dubla_play/play_status.h"
#include "host/numbers.h"
#include "machine/pc.h"
#include "system.h"

namespace {

using dubla_play::ModulePlayback;

constexpr char Version[] = DUBLA_VERSION;
// Virtual time run in one go while a read waits for sound: no more than the
// frames asked for need, so that a change between reads is heard at the
// next; a millisecond over, so that the conversion's delay is covered in few
// steps; at most a quarter second, as dubla-play's render.
constexpr uint64_t MaxStepClocks = machine::PitHz / 4;
constexpr uint64_t MinStepClocks = machine::PitHz / 1000;

struct Settings {
  unsigned loops = 1;
  uint64_t maxClocks = 0;  // heard from the start or the seek; 0: no limit
  double gainDb = 0;
  bool cardExact = false;
  bool filter = false;
  double stereoPercent = 100;
};

struct Failure {
  int code;
  std::string message;
};

}  // namespace

struct dubla_module {
  std::vector<uint8_t> bytes;
  dubla_play::ModuleInfo info;
  Settings settings;
  std::unique_ptr<ModulePlayback> song;
  bool started = false;
  bool finished = false;            // every frame of the song is in `pending`
  std::optional<double> restartAt;  // a seek or a setting: played anew from there at the next read
  std::optional<int> jumpAt;        // an order to go to once playback has begun
  int stepBy = 0;                   // orders to step once playback has begun
  uint32_t muted = 0;               // channels unheard, over every fresh start
  int readRate = 0;                 // the rate asked for by the reads so far
  std::unique_ptr<audio::FixedRate> stage;
  std::vector<int16_t> pending;  // output frames made, from pendingAt on not read yet
  size_t pendingAt = 0;
  double startSeconds = 0;  // where the playback began
  uint64_t framesRead = 0;
  std::optional<dubla_play::SongEnd> length;   // for settings.loops
  std::optional<dubla_play::SongTimes> times;  // of the first pass, from the same run
  std::optional<dubla_play::SongClock> clock;
  std::string settingText;
  int error = DUBLA_OK;
  std::string errorMessage;

  // The card's frames, converted as they come.
  struct Collector : machine::AudioSink {
    dubla_module* m;
    explicit Collector(dubla_module* owner) : m(owner) {}
    void OnAudio(const int16_t* frames, size_t count, uint32_t rate) override {
      m->stage->Process(frames, count, rate, m->pending);
    }
  } collector{this};

  dubla_module() = default;
  dubla_module(const dubla_module&) = delete;
  dubla_module& operator=(const dubla_module&) = delete;
};

namespace {

int CodeOf(dubla_play::LoadError kind) {
  switch (kind) {
    case dubla_play::LoadError::NotModule:
      return DUBLA_ERROR_NOT_MODULE;
    case dubla_play::LoadError::Unsupported:
      return DUBLA_ERROR_UNSUPPORTED;
    case dubla_play::LoadError::TooLarge:
      return DUBLA_ERROR_TOO_LARGE;
    default:
      return DUBLA_ERROR_DAMAGED;
  }
}

std::unique_ptr<ModulePlayback> Load(const std::vector<uint8_t>& bytes) {
  std::string why;
  dubla_play::LoadError kind = dubla_play::LoadError::None;
  std::unique_ptr<ModulePlayback> song = ModulePlayback::Load(bytes, machine::Gf1Config{}, why, &kind);
  if (!song) throw Failure{CodeOf(kind), why};
  return song;
}

// Runs `body` on the handle: its failures become the handle's error and
// `failed` the result, nothing escapes to the caller.
template <typename Result, typename Body>
Result Guarded(dubla_module* m, Result failed, Body body) {
  if (!m) return failed;
  m->error = DUBLA_OK;
  m->errorMessage.clear();
  try {
    return body(*m);
  } catch (const Failure& f) {
    m->error = f.code;
    m->errorMessage = f.message;
  } catch (const dubla::ProgramExit& exit) {
    m->error = DUBLA_ERROR_PLAYBACK;
    m->errorMessage = "the player stopped with run-time error " + std::to_string(exit.code);
    m->song.reset();
    m->started = false;
    m->finished = true;
  } catch (const std::bad_alloc&) {
    m->error = DUBLA_ERROR_MEMORY;
    m->errorMessage = "out of memory";
  } catch (const std::exception& e) {
    m->error = DUBLA_ERROR_PLAYBACK;
    m->errorMessage = e.what();
  }
  return failed;
}

// The same for a call whose result is the error code.
template <typename Body>
int Checked(dubla_module* m, Body body) {
  if (!m) return DUBLA_ERROR_ARGUMENT;
  Guarded<int>(m, 0, [&](dubla_module& h) { return body(h), 0; });
  return m->error;
}

double Position(const dubla_module& m) {
  if (m.restartAt) return *m.restartAt;
  const uint32_t rate = m.stage ? m.stage->Rate() : 0;
  return rate ? m.startSeconds + double(m.framesRead) / rate : m.startSeconds;
}

// Playback from `seconds` on at `rate`, as dubla-play renders with --start
// and --rate: a fresh PC (but for the first time, which has the handle's
// own), the song run there unheard, a fresh conversion.
void Begin(dubla_module& m, int rate, double seconds) {
  if (m.started || !m.song) m.song = Load(m.bytes);
  const uint32_t cardRate = m.song->system().pc.gf1()->RateHz();
  m.stage = std::make_unique<audio::FixedRate>(uint32_t(rate) == cardRate ? 0 : uint32_t(rate), m.settings.filter);
  m.pending.clear();
  m.pendingAt = 0;
  m.framesRead = 0;
  m.finished = false;
  m.restartAt.reset();
  m.readRate = rate;
  m.started = true;
  m.song->Start(
      {.loops = m.settings.loops, .maxClocks = m.settings.maxClocks}, &m.collector,
      {.cardExact = m.settings.cardExact, .gainDb = m.settings.gainDb, .stereo = m.settings.stereoPercent / 100});
  m.song->MuteChannels(m.muted);
  if (seconds > 0) {
    const auto at = uint64_t(seconds * machine::PitHz);
    // The time limit counts what is heard.
    if (m.settings.maxClocks > 0) m.song->SetTimeLimit(at + m.settings.maxClocks);
    m.song->SkipTo(at);
  }
  m.startSeconds = machine::ClocksToSeconds(m.song->Elapsed());
}

// Plays on unheard to `seconds` after the start, on the same PC: only the
// conversion starts anew.
void SkipTo(dubla_module& m, double seconds) {
  const auto at = uint64_t(seconds * machine::PitHz);
  if (at > m.song->Elapsed() && !m.song->SkipTo(at)) {
    m.song->Stop();
    m.finished = true;
  }
  m.stage = std::make_unique<audio::FixedRate>(m.stage->Rate(), m.settings.filter);
  m.pending.clear();
  m.pendingAt = 0;
  m.framesRead = 0;
  m.startSeconds = machine::ClocksToSeconds(m.song->Elapsed());
}

uint32_t OutputRate(const dubla_module& m) {
  const uint32_t rate = m.stage->Rate();
  return rate ? rate : m.song->system().pc.gf1()->RateHz();
}

// Plays on until `frames` output frames wait or the song has ended.
void Fill(dubla_module& m, size_t frames) {
  while (!m.finished && (m.pending.size() - m.pendingAt) / 2 < frames) {
    if (m.pendingAt > 0) {  // what was read makes room
      m.pending.erase(m.pending.begin(), m.pending.begin() + ptrdiff_t(m.pendingAt));
      m.pendingAt = 0;
    }
    const uint64_t missing = frames - (m.pending.size() - m.pendingAt) / 2;
    const uint64_t step =
        std::clamp(missing * machine::PitHz / OutputRate(m) + MinStepClocks, MinStepClocks, MaxStepClocks);
    if (m.song->RunTo(m.song->Elapsed() + step)) continue;
    m.song->Stop();
    m.stage->Drain(m.pending);
    m.finished = true;
  }
}

template <typename Sample>
size_t Read(dubla_module* module, int rate, size_t frames, Sample* out) {
  return Guarded<size_t>(module, 0, [&](dubla_module& m) -> size_t {
    if (!out && frames > 0) throw Failure{DUBLA_ERROR_ARGUMENT, "no buffer to read into"};
    if (rate != 0 && (rate < int(dubla_play::MinRate) || rate > int(dubla_play::MaxRate)))
      throw Failure{DUBLA_ERROR_ARGUMENT, "the rate is " + std::to_string(rate) + " Hz, not 8000 to 192000"};
    if (!m.song && m.started) return 0;  // stopped by a run-time error
    if (!m.started || m.restartAt || rate != m.readRate) Begin(m, rate, Position(m));
    if (m.jumpAt) m.song->JumpTo(*m.jumpAt);
    if (m.stepBy != 0) m.song->JumpOrders(m.stepBy);
    m.jumpAt.reset();
    m.stepBy = 0;
    Fill(m, frames);
    const size_t made = std::min(frames, (m.pending.size() - m.pendingAt) / 2);
    const int16_t* from = m.pending.data() + m.pendingAt;
    if constexpr (std::is_same_v<Sample, float>)
      for (size_t i = 0; i < 2 * made; ++i) out[i] = float(from[i]) / 32768.0f;
    else
      std::copy_n(from, 2 * made, out);
    m.pendingAt += 2 * made;
    m.framesRead += made;
    return made;
  });
}

// The silent run through the song: its end for the loops set, and the
// first pass's times, which no setting changes.
void Analyse(dubla_module& m) {
  std::string why;
  std::optional<dubla_play::ModuleInfo> analysed = dubla_play::AnalyseModule(m.bytes, m.settings.loops, why);
  if (!analysed) throw Failure{DUBLA_ERROR_DAMAGED, why};
  m.length = analysed->end;
  if (!m.times) m.times = std::move(analysed->times);
}

const dubla_play::SongEnd& Length(dubla_module& m) {
  if (!m.length) Analyse(m);
  return *m.length;
}

double SongTime(dubla_module& m) {
  if (!m.times) Analyse(m);
  if (!m.clock) m.clock.emplace(*m.times);
  if (!m.song || !m.started) return Position(m);
  const dubla::SequencerState& q = m.song->system().seq;
  const auto read = uint64_t(std::llround(Position(m) * machine::PitHz));
  return m.clock->At(q.SongOrder, q.SongRow, m.song->RowEnteredAt(), read);
}

// Whether the song's next read starts it anew (first, or after a seek or a
// setting): what acts on the playing song waits for that.
bool Waiting(const dubla_module& m) { return !m.started || m.restartAt || !m.song; }

bool ParseFlag(const std::string& value, bool& flag) {
  if (value != "0" && value != "1") return false;
  flag = value == "1";
  return true;
}

// A setting that changes the way to the output: played anew from here.
void RestartHere(dubla_module& m) {
  if (m.started) m.restartAt = Position(m);
}

void Set(dubla_module& m, const std::string& key, const std::string& value) {
  const auto wrong = [&](const char* wants) {
    return Failure{DUBLA_ERROR_ARGUMENT, key + " wants " + wants + ", not \"" + value + "\""};
  };
  if (key == "loops") {
    const std::optional<uint64_t> loops = host::ParseWhole(value, dubla_play::MaxLoops);
    if (!loops) throw wrong("a whole number from 0 (for ever) to 1000000");
    m.settings.loops = unsigned(*loops);
    m.length.reset();
    if (m.song && m.started) m.song->SetLoops(m.settings.loops);
  } else if (key == "gain_db") {
    const std::optional<double> gain = host::ParseDecimal(value);
    if (!gain || *gain < audio::MinGainDb || *gain > audio::MaxGainDb) throw wrong("decibels from -30 to 20");
    m.settings.gainDb = *gain;
    if (m.song && m.started) m.song->SetGainDb(*gain);
  } else if (key == "stereo") {
    const std::optional<double> percent = host::ParseDecimal(value);
    if (!percent || *percent < 0 || *percent > audio::MaxStereoPercent)
      throw wrong("a percentage from 0 (mono) to 200");
    if (*percent != m.settings.stereoPercent) RestartHere(m);
    m.settings.stereoPercent = *percent;
  } else if (key == "seconds") {
    const std::optional<double> seconds = host::ParseDecimal(value);
    std::optional<uint64_t> clocks;
    if (seconds && *seconds == 0)
      clocks = 0;
    else if (seconds)
      clocks = host::SecondsToClocks(*seconds, dubla_play::MaxSeconds);
    if (!clocks) throw wrong("seconds from 0 (no limit) to 1000000");
    if (*clocks != m.settings.maxClocks) RestartHere(m);
    m.settings.maxClocks = *clocks;
  } else if (key == "card_exact" || key == "filter") {
    bool& flag = key == "filter" ? m.settings.filter : m.settings.cardExact;
    bool wanted = false;
    if (!ParseFlag(value, wanted)) throw wrong("0 or 1");
    if (wanted != flag) RestartHere(m);
    flag = wanted;
  } else {
    throw Failure{DUBLA_ERROR_ARGUMENT, "no setting \"" + key + "\""};
  }
}

void CopyMessage(const std::string& text, char* message, size_t size) {
  if (message && size > 0) std::snprintf(message, size, "%s", text.c_str());
}

}  // namespace

extern "C" {

const char* dubla_version(void) { return Version; }

int dubla_abi_version(void) { return DUBLA_ABI_VERSION; }

const char* dubla_error_string(int error) {
  static constexpr const char* Texts[] = {"no error",
                                          "not a MOD or S3M file",
                                          "not a module the player can play",
                                          "damaged module",
                                          "too large",
                                          "bad argument",
                                          "out of memory",
                                          "playback failed"};
  return error >= 0 && size_t(error) < std::size(Texts) ? Texts[error] : "unknown error";
}

int dubla_open(const void* data, size_t size, dubla_module** module, char* message, size_t message_size) {
  CopyMessage("", message, message_size);
  if (!module) return CopyMessage("no place for the handle", message, message_size), DUBLA_ERROR_ARGUMENT;
  *module = nullptr;
  if (!data && size > 0) return CopyMessage("no data", message, message_size), DUBLA_ERROR_ARGUMENT;
  try {
    auto m = std::make_unique<dubla_module>();
    const auto* bytes = static_cast<const uint8_t*>(data);
    m->bytes.assign(bytes, bytes + size);
    m->song = Load(m->bytes);
    m->info = dubla_play::DescribeModule(m->song->system(), m->bytes);
    *module = m.release();
    return DUBLA_OK;
  } catch (const Failure& f) {
    CopyMessage(f.message, message, message_size);
    return f.code;
  } catch (const std::bad_alloc&) {
    CopyMessage("out of memory", message, message_size);
    return DUBLA_ERROR_MEMORY;
  } catch (const std::exception& e) {
    CopyMessage(e.what(), message, message_size);
    return DUBLA_ERROR_DAMAGED;
  }
}

void dubla_close(dubla_module* module) { delete module; }

int dubla_error(const dubla_module* module) { return module ? module->error : DUBLA_ERROR_ARGUMENT; }

const char* dubla_error_message(const dubla_module* module) { return module ? module->errorMessage.c_str() : ""; }

size_t dubla_read_s16(dubla_module* module, int rate, size_t frames, int16_t* interleaved) {
  return Read(module, rate, frames, interleaved);
}

size_t dubla_read_float(dubla_module* module, int rate, size_t frames, float* interleaved) {
  return Read(module, rate, frames, interleaved);
}

int dubla_card_rate(const dubla_module* module) {
  return module && module->song ? int(module->song->system().pc.gf1()->RateHz()) : 0;
}

double dubla_duration(dubla_module* module) {
  return Guarded<double>(module, -1, [](dubla_module& m) { return machine::ClocksToSeconds(Length(m).clocks); });
}

double dubla_position(const dubla_module* module) { return module ? Position(*module) : 0; }

int dubla_order(const dubla_module* module) {
  return module && module->song ? module->song->system().seq.SongOrder : 0;
}

int dubla_row(const dubla_module* module) { return module && module->song ? module->song->system().seq.SongRow : 0; }

int dubla_seek_seconds(dubla_module* module, double seconds) {
  return Checked(module, [&](dubla_module& m) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > dubla_play::MaxSeconds)
      throw Failure{DUBLA_ERROR_ARGUMENT, "no time " + std::to_string(seconds) + " s in a song"};
    m.restartAt = seconds;
  });
}

int dubla_seek_order(dubla_module* module, int order) {
  return Checked(module, [&](dubla_module& m) {
    if (order < 0 || order >= m.info.orders)
      throw Failure{DUBLA_ERROR_ARGUMENT,
                    "no order " + std::to_string(order) + " in the song's " + std::to_string(m.info.orders)};
    // Before the first read the rate is not known yet: the jump waits for it.
    if (Waiting(m))
      m.jumpAt = order;
    else
      m.song->JumpTo(order);
  });
}

const char* dubla_text(dubla_module* module, const char* key) {
  return Guarded<const char*>(module, nullptr, [&](dubla_module& m) -> const char* {
    const std::string k = key ? key : "";
    if (k == "title") return m.info.title.c_str();
    if (k == "format") return m.info.format.c_str();
    if (k == "tracker") return m.info.variant.c_str();
    if (k == "end") return dubla_play::TextOf(Length(m).reason).name;
    throw Failure{DUBLA_ERROR_ARGUMENT, "no text \"" + k + "\""};
  });
}

int dubla_count(const dubla_module* module, const char* key) {
  if (!module || !key) return -1;
  const dubla_play::ModuleInfo& info = module->info;
  const std::string k = key;
  if (k == "channels") return info.channels;
  if (k == "orders") return info.orders;
  if (k == "patterns") return info.patterns;
  if (k == "samples") return int(info.instruments.size());
  return -1;
}

const char* dubla_sample_name(const dubla_module* module, int index) {
  if (!module || index < 0 || size_t(index) >= module->info.instruments.size()) return nullptr;
  return module->info.instruments[size_t(index)].name.c_str();
}

int dubla_set(dubla_module* module, const char* key, const char* value) {
  return Checked(module, [&](dubla_module& m) {
    if (!key || !value) throw Failure{DUBLA_ERROR_ARGUMENT, "no key or no value"};
    Set(m, key, value);
  });
}

const char* dubla_get(dubla_module* module, const char* key) {
  return Guarded<const char*>(module, nullptr, [&](dubla_module& m) -> const char* {
    const std::string k = key ? key : "";
    char text[32];
    if (k == "loops")
      std::snprintf(text, sizeof text, "%u", m.settings.loops);
    else if (k == "stereo")
      std::snprintf(text, sizeof text, "%g", m.settings.stereoPercent);
    else if (k == "seconds")
      std::snprintf(text, sizeof text, "%g", machine::ClocksToSeconds(m.settings.maxClocks));
    else if (k == "gain_db")
      std::snprintf(text, sizeof text, "%g", m.settings.gainDb);
    else if (k == "card_exact" || k == "filter")
      std::snprintf(text, sizeof text, "%d", k == "filter" ? m.settings.filter : m.settings.cardExact);
    else
      throw Failure{DUBLA_ERROR_ARGUMENT, "no setting \"" + k + "\""};
    m.settingText = text;
    return m.settingText.c_str();
  });
}

int dubla_mute_channels(dubla_module* module, uint32_t mask) {
  return Checked(module, [&](dubla_module& m) {
    m.muted = mask;
    if (m.song && m.started) m.song->MuteChannels(mask);
  });
}

uint32_t dubla_muted_channels(const dubla_module* module) { return module ? module->muted : 0; }

int dubla_step_order(dubla_module* module, int step) {
  return Checked(module, [&](dubla_module& m) {
    if (Waiting(m))
      m.stepBy += step;
    else
      m.song->JumpOrders(step);
  });
}

int dubla_skip_seconds(dubla_module* module, double seconds) {
  return Checked(module, [&](dubla_module& m) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > dubla_play::MaxSeconds)
      throw Failure{DUBLA_ERROR_ARGUMENT, "no skip of " + std::to_string(seconds) + " s"};
    const double to = Position(m) + seconds;
    if (Waiting(m))
      m.restartAt = to;
    else if (!m.finished)
      SkipTo(m, to);
  });
}

double dubla_song_time(dubla_module* module) { return Guarded<double>(module, -1, SongTime); }

int dubla_pattern(const dubla_module* module) {
  if (!module || !module->song) return 0;
  const dubla::System& s = module->song->system();
  return s.song.OrderList[s.seq.SongOrder];
}

int dubla_speed(const dubla_module* module) { return module && module->song ? module->song->system().seq.Speed : 0; }

int dubla_tempo(const dubla_module* module) { return module && module->song ? module->song->system().seq.Tempo : 0; }

int dubla_channel_level(dubla_module* module, int channel) {
  if (!module || channel < 0 || channel >= module->info.channels) return -1;
  return module->song ? dubla_play::ChannelLevel(module->song->system(), channel) : 0;
}

}  // extern "C"

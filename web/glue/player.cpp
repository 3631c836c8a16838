// Any MOD or S3M in the page, through the same player and emulated card as
// dubla-play: loaded and described as it describes it, played in steps the
// page asks for, sought by playing on to the moment unheard, and rendered
// whole for a WAV file.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dubla_play/play_info.h"
#include "dubla_play/play_module.h"
#include "dubla_play/play_status.h"
#include "files/input_file.h"
#include "page.h"
#include "platform/platform.h"
#include "system.h"

namespace {

// The reason the last load or step failed, in dubla-play's words.
std::string problem;
std::string sizeProblem;
std::string renderProblem;

// A render keeps its whole sound in the page's memory, and hands a copy of
// it to the page: so much and no more (about 50 minutes of sound).
constexpr uint64_t MaxKeptBytes = uint64_t{512} << 20;
constexpr uint64_t BytesPerFrame = 4;

std::string RenderProblemFor(double seconds) {
  const auto bytes = uint64_t(std::max(0.0, seconds) * web::PageRate) * BytesPerFrame;
  if (bytes <= MaxKeptBytes) return {};
  return "too long to save as WAV in the page: " + dubla_play::FormatDuration(seconds) + " of sound takes " +
         std::to_string(bytes >> 20) + " MiB, more than the " + std::to_string(MaxKeptBytes >> 20) +
         " MiB a page may keep (dubla-play --wav renders it)";
}

struct Song {
  std::vector<uint8_t> bytes;
  dubla_play::ModuleInfo info;
  std::string infoJson;
  std::string formatLine;
  std::unique_ptr<dubla_play::ModulePlayback> playback;
  std::unique_ptr<web::PageSound> sound;
  bool keep = false;
  uint32_t muted = 0;  // the listener's, kept over seeks
  std::string status;
};

// A fresh playback from the start, its sound going to the song's sink.
bool Restart(Song& song) {
  if (song.playback) song.playback->Stop();
  song.playback = dubla_play::ModulePlayback::Load(song.bytes, machine::Gf1Config{}, problem);
  if (!song.playback) return false;
  song.sound = std::make_unique<web::PageSound>(song.keep);
  // A render's sound in one block of the length found, not grown by doubling.
  if (song.keep) {
    const double frames = dubla_play::Seconds(song.info.end.clocks) * web::PageRate;
    song.sound->Reserve(size_t(std::min(frames, double(MaxKeptBytes / BytesPerFrame))));
  }
  song.playback->Start({.loops = 1}, song.sound.get());
  song.playback->MuteChannels(song.muted);
  return true;
}

std::string Json(const dubla_play::StatusMoment& m, bool ended) {
  std::string levels;
  for (uint8_t level : m.levels) levels += (levels.empty() ? "" : ",") + std::to_string(level);
  char head[160];
  std::snprintf(head, sizeof head,
                "{\"order\":%d,\"orders\":%d,\"row\":%d,\"pattern\":%d,\"elapsed\":%.3f,\"ended\":%s,"
                "\"muted\":%u,",
                m.order, m.orders, m.row, m.pattern, m.elapsed, ended ? "true" : "false", unsigned(m.muted));
  return head + std::string("\"levels\":[") + levels + "]}";
}

}  // namespace

extern "C" {

// Loads a module from its bytes: described, its length found, ready to play
// (or, with `keep`, to render: the sound is kept instead of handed over).
// Null when it does not load; dubla_player_problem says why.
EMSCRIPTEN_KEEPALIVE Song* dubla_player_load(const uint8_t* bytes, size_t size, int keep) {
  auto song = std::make_unique<Song>();
  song->bytes.assign(bytes, bytes + size);
  song->keep = keep != 0;
  try {
    std::optional<dubla_play::ModuleInfo> info = dubla_play::AnalyseModule(song->bytes, 1, problem);
    if (!info) return nullptr;
    song->info = *info;
    if (!Restart(*song)) return nullptr;
  } catch (const dubla::ProgramExit& exit) {
    problem = "stopped by run-time error " + std::to_string(exit.code);
    return nullptr;
  }
  song->infoJson = dubla_play::InfoJson(song->info);
  song->formatLine = dubla_play::FormatLine(song->info);
  return song.release();
}

EMSCRIPTEN_KEEPALIVE const char* dubla_player_problem() { return problem.c_str(); }

// Empty when a file of `bytes` may be loaded, else why not, as dubla-play says it.
EMSCRIPTEN_KEEPALIVE const char* dubla_player_size_problem(double bytes) {
  sizeProblem = bytes > double(files::MaxInputBytes(files::InputKind::Module))
                    ? files::TooLargeText(files::InputKind::Module)
                    : std::string();
  return sizeProblem.c_str();
}

// Empty when a song of `seconds` can be saved as a WAV file from the page,
// else why not; asked before a render starts.
EMSCRIPTEN_KEEPALIVE const char* dubla_player_render_problem(double seconds) {
  renderProblem = RenderProblemFor(seconds);
  return renderProblem.c_str();
}

EMSCRIPTEN_KEEPALIVE void dubla_player_delete(Song* song) {
  if (song->playback) song->playback->Stop();
  delete song;
}

// What the loader found, as `dubla-play --info --json` prints it.
EMSCRIPTEN_KEEPALIVE const char* dubla_player_info(Song* song) { return song->infoJson.c_str(); }

// "MOD (M.K.), 4 channels", as dubla-play's status header says it.
EMSCRIPTEN_KEEPALIVE const char* dubla_player_format_line(Song* song) { return song->formatLine.c_str(); }

// Plays on for `seconds` of virtual time. 1 while the song plays, 0 once it
// has ended (the sound made to its end), -1 if the run-time stopped it.
EMSCRIPTEN_KEEPALIVE int dubla_player_run(Song* song, double seconds) {
  try {
    const bool playing = song->playback->RunTo(song->playback->Elapsed() + uint64_t(seconds * machine::PitHz));
    if (!playing) song->sound->Drain();
    // A render longer than its song's analysis said stops at the same limit.
    if (song->keep && song->sound->Kept().size() * sizeof(int16_t) > MaxKeptBytes) {
      problem = RenderProblemFor(dubla_play::Seconds(song->playback->Elapsed()));
      return -1;
    }
    return playing ? 1 : 0;
  } catch (const dubla::ProgramExit& exit) {
    problem = "stopped by run-time error " + std::to_string(exit.code);
    return -1;
  }
}

// Starts again and plays on, unheard, to `seconds` from the start.
EMSCRIPTEN_KEEPALIVE int dubla_player_seek(Song* song, double seconds) {
  try {
    if (!Restart(*song)) return -1;
    song->sound->SkipTo(uint64_t(seconds * web::PageRate));
    song->playback->RunTo(uint64_t(seconds * machine::PitHz));
    return 1;
  } catch (const dubla::ProgramExit& exit) {
    problem = "stopped by run-time error " + std::to_string(exit.code);
    return -1;
  }
}

// Virtual seconds played since the start.
EMSCRIPTEN_KEEPALIVE double dubla_player_elapsed(Song* song) { return dubla_play::Seconds(song->playback->Elapsed()); }

// The status line's moment as JSON: order, orders, row, pattern, elapsed,
// ended, muted (bit c: channel c unheard), and each used channel's level (0 to 64).
EMSCRIPTEN_KEEPALIVE const char* dubla_player_status(Song* song) {
  dubla::System& s = song->playback->system();
  dubla_play::StatusMoment m;
  m.order = s.seq.SongOrder;
  m.orders = s.song.SongLength;
  m.row = s.seq.SongRow;
  m.pattern = s.song.OrderList[s.seq.SongOrder];
  m.elapsed = dubla_play::Seconds(song->playback->Elapsed());
  if (machine::Gf1* card = s.pc.gf1()) m.muted = card->MutedVoices();
  for (int c = 0; c < std::min<int>(s.song.UsedChannels, dubla::MaxChannels); ++c)
    m.levels.push_back(dubla_play::ChannelLevel(s, c));
  song->status = Json(m, song->playback->Ended());
  return song->status.c_str();
}

// The sound kept so far (a song loaded with `keep`): interleaved 16-bit
// stereo at the page's rate, dubla_player_kept_frames frames of it.
EMSCRIPTEN_KEEPALIVE const int16_t* dubla_player_kept(Song* song) { return song->sound->Kept().data(); }
EMSCRIPTEN_KEEPALIVE size_t dubla_player_kept_frames(Song* song) { return song->sound->Kept().size() / 2; }

// The cells of a pattern as the song holds them: 64 rows of
// dubla_player_song_channels cells, 5 bytes each (note, instrument, volume,
// command, parameter). Null for a pattern the song does not have.
EMSCRIPTEN_KEEPALIVE const uint8_t* dubla_player_pattern(Song* song, int pattern) {
  dubla::System& s = song->playback->system();
  if (pattern < 0 || pattern >= s.song.PatternCount) return nullptr;
  return s.load.store.PatternAddress(s, uint16_t(pattern));
}

EMSCRIPTEN_KEEPALIVE int dubla_player_song_channels(Song* song) { return song->playback->system().song.SongChannels; }

// 1 for MOD, 2 for S3M: how the page writes the commands.
EMSCRIPTEN_KEEPALIVE int dubla_player_song_format(Song* song) { return song->playback->system().song.SongFormat; }

// Channels not heard from now on: bit c for channel c.
EMSCRIPTEN_KEEPALIVE void dubla_player_mute(Song* song, uint32_t mask) {
  song->muted = mask;
  song->playback->MuteChannels(mask);
}

EMSCRIPTEN_KEEPALIVE unsigned dubla_player_rate() { return web::PageRate; }

}  // extern "C"

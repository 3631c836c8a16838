// The card's mixing alone, for the voice activity of real songs: each module
// plays once to its end as dubla-play renders it, with every run the card
// mixes logged; then those runs, and the clip of the frames they made, are
// mixed again on their own and timed, in the chosen form and in plain C++.
// What a whole render costs beyond this is everything that is not mixing.
//
//   mix_alone [--rounds N] module...
//
// One line per song, then the totals bench/run reads:
//   total songs=46 music_s=6802.1 voice_frames=... chosen_s=... plain_s=...
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dubla_play/play_module.h"
#include "machine/gf1.h"
#include "machine/gf1_mix.h"
#include "machine/pc.h"
#include "system.h"

namespace {

struct NullSink : machine::AudioSink {
  void OnAudio(const int16_t*, size_t, uint32_t) override {}
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Song {
  std::unique_ptr<dubla_play::ModulePlayback> playback;  // keeps the card's memory the runs read
  std::vector<machine::MixRun> runs;
  uint64_t frames = 0;       // frames the card made
  uint64_t voiceFrames = 0;  // frames of sounding voices it mixed
  double seconds = 0;
};

bool Record(const std::string& path, Song& song) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string why;
  song.playback = dubla_play::ModulePlayback::Load(bytes, machine::Gf1Config{}, why);
  if (!song.playback) return false;
  machine::Gf1& card = *song.playback->system().pc.gf1();
  NullSink sink;
  song.playback->Start({.loops = 1}, &sink);
  const uint64_t first = card.FramesMade();
  card.LogRuns(&song.runs);
  while (song.playback->RunTo(song.playback->Elapsed() + machine::PitHz / 4)) {
  }
  card.LogRuns(nullptr);
  song.frames = card.FramesMade() - first;
  song.seconds = machine::ClocksToSeconds(song.playback->Elapsed());
  for (const machine::MixRun& r : song.runs) song.voiceFrames += uint64_t(r.frames);
  return true;
}

// The runs again, into a mix of the card's shape, a block clipped to 16 bits
// and cleared whenever the runs move past it.
template <void (*Mix)(const machine::MixRun&), void (*Clip)(double*, double*, int16_t*, int)>
double Replay(const Song& song, const double* cardMix) {
  constexpr int Stride = machine::Gf1::MixStride;
  std::vector<double> mix(2 * Stride);
  std::vector<int16_t> out(2 * machine::Gf1::BlockFrames);
  const double start = CpuSeconds();
  for (const machine::MixRun& r : song.runs) {
    machine::MixRun run = r;
    run.left = mix.data() + (r.left - cardMix);
    run.right = mix.data() + (r.right - cardMix);
    Mix(run);
  }
  for (uint64_t done = 0; done < song.frames; done += machine::Gf1::BlockFrames) {
    const int n = int(std::min<uint64_t>(song.frames - done, machine::Gf1::BlockFrames));
    Clip(mix.data(), mix.data() + Stride, out.data(), n);  // and empties the mix
  }
  return CpuSeconds() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      files.emplace_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: mix_alone [--rounds N] module...\n");
    return 2;
  }
  double music = 0, chosen = 0, plain = 0;
  uint64_t voiceFrames = 0;
  int songs = 0;
  std::printf("%-34s %9s %14s %10s %10s\n", "song", "music_s", "voice_frames", "chosen_ms", "plain_ms");
  for (const std::string& file : files) {
    Song song;
    if (!Record(file, song)) continue;
    const double* cardMix = song.playback->system().pc.gf1()->MixBuffer();
    std::vector<double> c, p;
    for (int r = 0; r < rounds; ++r) {
      c.push_back(Replay<machine::MixVoiceRun, machine::ClipMix>(song, cardMix));
      p.push_back(Replay<machine::MixVoiceRunPortable, machine::ClipMixPortable>(song, cardMix));
    }
    const double tc = Median(c), tp = Median(p);
    const std::string name = file.substr(file.find_last_of('/') + 1);
    std::printf("%-34s %9.1f %14llu %10.2f %10.2f\n", name.c_str(), song.seconds,
                static_cast<unsigned long long>(song.voiceFrames), tc * 1e3, tp * 1e3);
    music += song.seconds;
    voiceFrames += song.voiceFrames;
    chosen += tc;
    plain += tp;
    ++songs;
  }
  std::printf("total songs=%d music_s=%.1f voice_frames=%llu chosen_s=%.4f plain_s=%.4f\n", songs, music,
              static_cast<unsigned long long>(voiceFrames), chosen, plain);
  return songs > 0 ? 0 : 1;
}

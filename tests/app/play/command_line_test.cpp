// dubla-play as users run it: options, exit codes, one line per bad file,
// and files that render and describe one after another.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/headroom.h"
#include "dubla_play/play_options.h"
#include "platform/exit_codes.h"
#include "support/files.h"
#include "support/module_builder.h"
#include "support/play_command.h"

namespace dubla_play {
namespace {

struct OptionCase {
  std::vector<std::string> args;
  std::string error;  // empty: accepted
};

TEST(PlayOptions, ParsesOrRefuses) {
  const std::vector<OptionCase> cases = {
      {{"a.mod"}, ""},
      {{"--wav=out.wav", "--rate", "48000", "--seconds", "2.5", "--loops=3", "--filter", "on", "a.mod"}, ""},
      {{"--", "--info"}, ""},
      {{}, "no module to play"},
      {{"--bogus", "a.mod"}, "unknown option --bogus"},
      {{"a.mod", "--wav"}, "--wav needs a value"},
      // The ends of each documented range, and a step past them.
      {{"--rate", "8000", "--loops", "1000000", "--seconds", "1000000", "--gain", "-30", "a.mod"}, ""},
      {{"--rate", "192000", "--gain", "20", "a.mod"}, ""},
      {{"--rate", "7999", "a.mod"}, "--rate wants a whole number of hertz from 8000 to 192000, not 7999"},
      {{"--rate", "192001", "a.mod"}, "--rate wants a whole number of hertz from 8000 to 192000, not 192001"},
      {{"--loops", "1000001", "a.mod"}, "--loops wants a whole number, 0 for ever, not 1000001"},
      {{"--seconds", "1000001", "a.mod"},
       "--seconds wants a number above 0 (at least a timer clock) and up to a million, not 1000001"},
      {{"--rate", "44100.5", "a.mod"}, "--rate wants a whole number of hertz from 8000 to 192000, not 44100.5"},
      {{"--seconds", "0", "a.mod"},
       "--seconds wants a number above 0 (at least a timer clock) and up to a million, not 0"},
      {{"--seconds", "1e30", "a.mod"},
       "--seconds wants a number above 0 (at least a timer clock) and up to a million, not 1e30"},
      {{"--seconds", "1e-7", "a.mod"},
       "--seconds wants a number above 0 (at least a timer clock) and up to a million, not 1e-7"},
      {{"--seconds", "nan", "a.mod"},
       "--seconds wants a number above 0 (at least a timer clock) and up to a million, not nan"},
      {{"--rate", "0x10000", "a.mod"}, "--rate wants a whole number of hertz from 8000 to 192000, not 0x10000"},
      {{"-i", "a.mod"}, "unknown option -i"},
      {{"-rx", "a.mod"}, "unknown option -x"},
      {{"-rv", "--shuffle", "--force", "-", "dir"}, ""},
      {{"--wav", "--seconds", "1", "a.mod"}, "--wav needs a file or folder name, not --seconds"},
      {{"--loops", "-1", "a.mod"}, "--loops wants a whole number, 0 for ever, not -1"},
      {{"--filter", "maybe", "a.mod"}, "--filter is on or off, not maybe"},
      {{"--gain", "-6", "--card-exact", "a.mod"}, "--card-exact has no gain: it goes without --gain"},
      {{"--gain", "abc", "a.mod"}, "--gain wants decibels from -30 to +20, not abc"},
      {{"--gain=20.5", "a.mod"}, "--gain wants decibels from -30 to +20, not 20.5"},
      {{"--gain", "-31", "a.mod"}, "--gain wants decibels from -30 to +20, not -31"},
      {{"--card-exact=yes", "a.mod"}, "--card-exact takes no value"},
      {{"--info=yes", "a.mod"}, "--info takes no value"},
      {{"--info", "--wav", "x.wav", "a.mod"}, "--info plays nothing: it goes without --wav"},
      {{"--wav", "x.wav", "--loops", "0", "a.mod"},
       "--loops 0 with --wav needs --seconds, or the file would never end"},
      {{"--start", "90", "--start=1:30.5", "--start-order", "255", "--start-order=0", "a.mod"},
       "--start and --start-order both say where to begin: give one"},
      {{"--start", "0:59.9", "--start-order", "3", "a.mod"},
       "--start and --start-order both say where to begin: give one"},
      {{"--start", "1:60", "a.mod"}, "--start wants seconds or m:ss (1:30), not 1:60"},
      {{"--start", "-1", "a.mod"}, "--start wants seconds or m:ss (1:30), not -1"},
      {{"--start", "x:10", "a.mod"}, "--start wants seconds or m:ss (1:30), not x:10"},
      {{"--start-order", "256", "a.mod"}, "--start-order wants an order from 0 to 255, not 256"},
      {{"--repeat-list", "--loop-all", "a.mod"}, ""},
      {{"--stereo", "0", "--stereo=200", "a.mod"}, ""},
      {{"--stereo", "201", "a.mod"}, "--stereo wants a percentage from 0 (mono) to 200, not 201"},
      {{"--stereo", "50", "--card-exact", "a.mod"}, "--card-exact is the card's own output: it goes without --stereo"},
      {{"--repeat-list", "--info", "a.mod"}, "--repeat-list plays the list for ever: it goes without --wav and --info"},
  };
  for (const OptionCase& c : cases) {
    PlayOptions o;
    std::string error;
    const bool ok = ParsePlayOptions(c.args, o, error);
    EXPECT_EQ(ok, c.error.empty()) << c.args.size() << " args: " << error;
    EXPECT_EQ(error, c.error);
  }
  PlayOptions o;
  std::string error;
  ASSERT_TRUE(ParsePlayOptions(
      {"--wav=out.wav", "--rate", "48000", "--seconds", "2.5", "--loops=3", "--filter", "off", "a.mod", "b.s3m"}, o,
      error));
  EXPECT_EQ(o.wavOut, "out.wav");
  EXPECT_EQ(o.rate, 48000u);
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.loops, 3u);
  EXPECT_EQ(o.filter, false);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a.mod", "b.s3m"}));
  EXPECT_EQ(o.gainDb, 0);
  EXPECT_FALSE(o.cardExact);
  PlayOptions gain;
  ASSERT_TRUE(ParsePlayOptions({"--gain", "-4.5", "a.mod"}, gain, error));
  EXPECT_EQ(gain.gainDb, -4.5);
  PlayOptions json;
  ASSERT_TRUE(ParsePlayOptions({"--json", "a.mod"}, json, error));
  EXPECT_TRUE(json.info);
}

TEST_F(CommandLine, UsageErrorsExitTwo) {
  for (const std::string args :
       {"", "--bogus x.mod", "--rate 5 x.mod", "--loops", "--gain abc x.mod", "--gain 99 x.mod"}) {
    const Outcome r = Play(args);
    EXPECT_EQ(r.code, dubla::ExitUsage) << args;
    EXPECT_NE(r.err.find("usage: dubla-play"), std::string::npos) << args;
    if (args.starts_with("--gain")) {
      EXPECT_NE(r.err.find("from -30 to +20"), std::string::npos) << r.err;
    }
  }
}

TEST_F(CommandLine, HelpAndVersion) {
  Outcome r = Play("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string(PlayUsageLine) + PlayHelp());
  EXPECT_NE(r.out.find("A module may have 64 MiB at most, "), std::string::npos);
  r = Play("--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("dubla-play ", 0), 0u);
}

TEST_F(CommandLine, EveryBadFileGetsOneLineAndTheOthersStillPlay) {
  ModFile wide;
  wide.tag = "40CH";
  const std::string good = Write("good.mod", Song());
  const std::string missing = (dir_ / "missing.mod").string();
  const std::string text = Write("notes.txt", Bytes(40, 'a'));
  const std::string tooWide = Write("wide.mod", wide.Build());
  const Bytes whole = Song();
  const std::string cut = Write("cut.mod", Bytes(whole.begin(), whole.begin() + 1500));
  const Outcome r = Play("--info --json " + missing + " " + text + " " + good + " " + tooWide + " " + cut + " " + good);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{
                "dubla-play: " + missing + ": cannot be read: No such file or directory",
                "dubla-play: " + text + ": not a MOD or S3M module",
                "dubla-play: " + tooWide + ": too many channels (the MOD tag asks for more than 32)",
                "dubla-play: " + cut + ": damaged: cut short or pointing past its end (Runtime error 100: I/O error)",
            }));
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u);
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(nlohmann::json::parse(lines[i]).contains("error")) << lines[i];
  for (int i : {2, 5}) EXPECT_NEAR(nlohmann::json::parse(lines[i])["length_seconds"].get<double>(), SongSeconds, 0.002);
}

TEST_F(CommandLine, RendersOneWavPerInputIntoAFolder) {
  const std::string a = Write("a.mod", Song()), b = Write("b.mod", Song());
  const std::string out = (dir_ / "out").string() + "/";
  const Outcome r = Play("--wav " + out + " --rate 22050 --seconds 4 " + a + " " + b);
  ASSERT_EQ(r.code, 0) << r.err;
  // Each file named on its own line when it is done.
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{out + "a.mod.wav  0:04.000", out + "b.mod.wav  0:04.000"}));
  for (const char* name : {"a.mod.wav", "b.mod.wav"}) {
    const fs::path wav = dir_ / "out" / name;
    ASSERT_TRUE(fs::exists(wav)) << name;
    // 44 header bytes, then four seconds of 16-bit stereo at 22050 Hz.
    EXPECT_NEAR(double(fs::file_size(wav)), 44 + 4 * 22050 * 4, 2 * 4) << name;
  }
}

TEST_F(CommandLine, AWavThatCannotBeMadeIsOneLine) {
  const std::string a = Write("a.mod", Song());
  const std::string wav = a + "/x.wav";  // below a file, not a folder
  const Outcome r = Play("--wav " + wav + " " + a);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.err),
            (std::vector<std::string>{"dubla-play: " + a + ": cannot create " + wav + ": Not a directory"}));
}

TEST_F(CommandLine, LivePlaysQuietlyWhenStdoutIsNoTerminal) {
  const std::string a = Write("a.mod", Song());
  // SDL's dummy device plays in real time into nothing.
  const Outcome r = Play("--seconds 0.3 " + a + " " + a, "SDL_AUDIODRIVER=dummy");
  if (r.err.find("without SDL2") != std::string::npos) GTEST_SKIP() << r.err;
  if (r.err.find("no audio device") != std::string::npos) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// What is heard live is the render at the device's rate, sample for sample:
// SDL's disk device (48 kHz) writes what it plays, after a buffer of silence.
TEST_F(CommandLine, LiveSoundIsTheRenderAtTheDevicesRate) {
  const std::string a = Write("a.mod", Song());
  const std::string options = "--seconds 1 --filter on --gain -3 ";
  const fs::path raw = dir_ / "heard.raw", wav = dir_ / "render.wav";
  const Outcome r = Play(options + a, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw.string());
  if (r.err.find("without SDL2") != std::string::npos) GTEST_SKIP() << r.err;
  if (r.err.find("no audio device") != std::string::npos) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Play(options + "--rate 48000 --wav " + wav.string() + " " + a).code, 0);
  const std::string heard = support::ReadText(raw), rendered = support::ReadText(wav).substr(44);
  ASSERT_GT(rendered.size(), 100000u);
  EXPECT_TRUE(heard.find(rendered) != std::string::npos)
      << heard.size() << " bytes heard, " << rendered.size() << " rendered";
}

// --seconds ends the song where it said in the song, whatever the keys do:
// back from 13 s to 3 s with --start 12 --seconds 2, it still ends at 14 s
// (12 s heard), not 2 s after the seek, and the status line's total says
// 0:14. The key goes in through a terminal (script, the pipe in braces so
// that the run's own input is not script's) a second in; SDL's disk device
// counts what was heard.
TEST_F(CommandLine, ASeekBackKeepsWhereTheTimeLimitEnds) {
  const std::string a = Write("a.mod", Song());
  const fs::path raw = dir_ / "heard.raw";
  const Outcome r = support::Run(
      "cd " + dir_.string() + " && { (sleep 1; printf '\\033[D'; sleep 15) | SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" +
      raw.string() + " timeout 30 script -qfec \"" + DUBLA_PLAY + " --start 12 --seconds 2 " + a + "\" /dev/null; }");
  if (r.out.find("without SDL2") != std::string::npos) GTEST_SKIP() << r.out;
  if (r.out.find("no audio device") != std::string::npos) GTEST_SKIP() << r.out;
  ASSERT_EQ(r.code, 0) << r.out;
  const double heard = double(fs::file_size(raw)) / (4 * 48000);
  EXPECT_GT(heard, 8) << r.out;
  EXPECT_LT(heard, 14) << r.out;
  // The status line's total is where the song stops, not the --seconds alone.
  EXPECT_TRUE(r.out.find("/ 0:14") != std::string::npos || r.out.find("/0:14") != std::string::npos) << r.out;
}

// Without SDL_AUDIODRIVER, straight to the PulseAudio server on a stream of
// dubla-play's own: here a server of the test's own, its null sink's monitor
// recorded while the song plays. The recording starts a little after the
// sink does; from there on it is the render at the server's rate.
TEST_F(CommandLine, LiveSoundThroughPulseAudioIsTheRender) {
  if (std::system("command -v pulseaudio >/dev/null && command -v parec >/dev/null") != 0)
    GTEST_SKIP() << "no pulseaudio and parec (pulseaudio, pulseaudio-utils)";
  const std::string a = Write("a.mod", Song());
  const std::string options = "--seconds 3 --gain -3 ";
  const std::string pulse = (dir_ / "pulse").string(), socket = pulse + "/native";
  const Outcome r = support::Run(
      "cd " + dir_.string() + " && mkdir -p " + pulse + " && export HOME=" + pulse + " PULSE_RUNTIME_PATH=" + pulse +
      "/run PULSE_SERVER=unix:" + socket +
      " && unset SDL_AUDIODRIVER\n"
      "pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --load='module-null-sink sink_name=test' "
      "--load='module-native-protocol-unix socket=" +
      socket + " auth-anonymous=1' >/dev/null 2>&1 &\nserver=$!\n" + "for _ in $(seq 100); do [ -S " + socket +
      " ] && break; sleep 0.05; done\n[ -S " + socket + " ] || { kill $server; exit 77; }\n" +
      "parec -d test.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 >heard.raw &\n"
      "recording=$!\nsleep 0.2\n" +
      std::string(DUBLA_PLAY) + " " + options + a + "\ncode=$?\nsleep 1\nkill $recording $server\nwait\nexit $code");
  if (r.code == 77) GTEST_SKIP() << "the PulseAudio server did not start";
  if (r.err.find("without SDL2") != std::string::npos) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path wav = dir_ / "render.wav";
  ASSERT_EQ(Play(options + "--rate 44100 --wav " + wav.string() + " " + a).code, 0);
  const std::string heard = support::ReadText(dir_ / "heard.raw");
  const std::string rendered = support::ReadText(wav).substr(44 + 4 * 44100 / 2);  // from 0.5 s on
  ASSERT_GT(rendered.size(), 300000u);
  EXPECT_TRUE(heard.find(rendered) != std::string::npos)
      << heard.size() << " bytes heard, " << rendered.size() << " rendered";
}

// SDL, and the fifty libraries it brings, are loaded only to play live: a
// render, the most common run, starts without them.
TEST_F(CommandLine, StartsWithoutSdl) {
  const Outcome r = Play("--version", "LD_TRACE_LOADED_OBJECTS=1");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libSDL2"), std::string::npos) << r.out;
}

// Without a device the audio library's own lines (ALSA names each card it
// tried) stay back: the program's one line is all; -v lets them through.
TEST_F(CommandLine, NoAudioDeviceIsOneLine) {
  const std::string a = Write("a.mod", Song());
  const Outcome r = Play("--seconds 0.2 " + a, "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/nonexistent");
  if (r.code == 0 || r.err.find("without SDL2") != std::string::npos) GTEST_SKIP() << "a device opened: " << r.err;
  EXPECT_EQ(r.code, 1);
  ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find(": no audio device ("), std::string::npos) << r.err;
  const Outcome verbose = Play("-v --seconds 0.2 " + a, "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/nonexistent");
  EXPECT_GE(Lines(verbose.err).size(), 2u) << verbose.err;
}

// Mean square of the step from one left-channel sample to the next: the
// energy of the highest frequencies.
double Roughness(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  std::vector<int16_t> s;
  for (int16_t v[2]; in.read(reinterpret_cast<char*>(v), sizeof v);) s.push_back(v[0]);
  double sum = 0;
  for (size_t i = 1; i < s.size(); ++i) sum += double(s[i] - s[i - 1]) * double(s[i] - s[i - 1]);
  return sum / double(s.size());
}

TEST_F(CommandLine, FilterSmoothsTheSound) {
  // The tone is a ramp that wraps: its jumps are what the board's low-pass softens.
  const std::string a = Write("a.mod", Song());
  const fs::path on = dir_ / "on.wav", off = dir_ / "off.wav";
  ASSERT_EQ(Play("--seconds 1 --filter on --wav " + on.string() + " " + a).code, 0);
  ASSERT_EQ(Play("--seconds 1 --filter off --wav " + off.string() + " " + a).code, 0);
  EXPECT_GT(Roughness(off), 0);
  EXPECT_LT(Roughness(on), 0.9 * Roughness(off));
}

// RMS level in dB of a 16-bit WAV's samples, and whether one reached full scale.
std::pair<double, bool> Level(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  double sum = 0;
  size_t n = 0;
  bool full = false;
  for (int16_t v; in.read(reinterpret_cast<char*>(&v), sizeof v); ++n) {
    sum += double(v) * v;
    full = full || v == 32767 || v == -32768;
  }
  return {10 * std::log10(sum / double(n)), full};
}

TEST_F(CommandLine, GainMovesTheLevelAndCardExactIsTheCardsOwnOutput) {
  const std::string a = Write("a.mod", Song());
  const auto render = [&](const std::string& name, const std::string& options) {
    const fs::path wav = dir_ / name;
    EXPECT_EQ(Play("--seconds 2 " + options + " --wav " + wav.string() + " " + a).code, 0) << options;
    return Level(wav);
  };
  const auto [card, cardFull] = render("card.wav", "--card-exact");
  const auto [level, levelFull] = render("default.wav", "");
  const auto [softer, softerFull] = render("softer.wav", "--gain -6");
  const auto [louder, louderFull] = render("louder.wav", "--gain 4");
  // The tone is far from full scale at the default level: no limiting.
  EXPECT_NEAR(level - card, audio::DefaultLevelDb, 0.05);
  EXPECT_NEAR(softer - level, -6, 0.05);
  EXPECT_NEAR(louder - level, 4, 0.05);
  EXPECT_FALSE(levelFull || softerFull || louderFull);
}

TEST_F(CommandLine, LoopsLengthenTheSong) {
  const std::string a = Write("a.mod", Song());
  const Outcome r = Play("--info --json --loops 2 " + a);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NEAR(nlohmann::json::parse(r.out)["length_seconds"].get<double>(), 2 * SongSeconds - 20 * 1193 / 1193182.0,
              0.002);
}

// The data of a 16-bit WAV, after its 44-byte header.
std::string WavData(const fs::path& wav) { return support::ReadText(wav).substr(44); }

// --start plays the song there unheard and renders from there: at the
// card's own rate and output, exactly the rest of the whole render.
// --start-order begins where the song's first pass reaches the order.
TEST_F(CommandLine, StartsWhereAsked) {
  const std::string a = Write("a.mod", Song());
  const auto render = [&](const std::string& name, const std::string& options) {
    const fs::path wav = dir_ / name;
    const Outcome r = Play("--card-exact --rate 44100 " + options + " --wav " + wav.string() + " " + a);
    EXPECT_EQ(r.code, 0) << options << ": " << r.err;
    return WavData(wav);
  };
  const std::string whole = render("whole.wav", ""), five = render("five.wav", "--start 5"),
                    minutes = render("minutes.wav", "--start 0:05"), order = render("order.wav", "--start-order 1");
  EXPECT_EQ(minutes, five);
  ASSERT_GT(five.size(), 0u);
  EXPECT_NEAR(double(whole.size() - five.size()) / 4 / 44100, 5, 0.01);
  EXPECT_EQ(whole.substr(whole.size() - five.size()), five);
  // Order 1 begins half way, after pattern 0's 64 rows.
  EXPECT_NEAR(double(order.size()) / 4 / 44100, SongSeconds - (20 + 64 * 6 * 20) * 1193 / 1193182.0, 0.01);
  EXPECT_EQ(whole.substr(whole.size() - order.size()), order);
  // --seconds counts what is heard.
  EXPECT_NEAR(double(render("two.wav", "--start 5 --seconds 2").size()) / 4 / 44100, 2, 0.01);

  for (const auto& [options, says] : std::vector<std::pair<std::string, std::string>>{
           {"--start 20", "ends at 0:15.3"},
           {"--start-order 2", "has 2 orders (0 to 1); --start-order 2 is past them"}}) {
    const Outcome r = Play(options + " --wav late.wav " + a);
    EXPECT_EQ(r.code, 1) << options;
    EXPECT_NE(r.err.find(a + ": " + says), std::string::npos) << options << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "late.wav")) << options;
  }
}

// Playlists name files from their own folder; a missing entry is one line
// and a failed file, the others still play.
TEST_F(CommandLine, PlaylistsPlayTheirEntriesFromTheirFolder) {
  Write("songs/a.mod", Song());
  Write("lists/sub/b.mod", Song());
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  Write("lists/mix.m3u8",
        text("\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:15,a\r\n../songs/a.mod\r\nmissing.mod\r\n\r\n  sub  \r\n"));
  Write("one.PLS", text("[playlist]\nFile1=file://" + (dir_ / "songs" / "a.mod").string() +
                        "\nTitle1=a\nLength1=15\nNumberOfEntries=1\nVersion=2\n"));
  Write("empty.m3u", text("#EXTM3U\n"));
  const Outcome r = Play("--info lists/mix.m3u8 one.PLS empty.m3u");
  EXPECT_EQ(r.code, 1);
  std::vector<std::string> described;
  for (const std::string& line : Lines(r.out))
    if (!line.starts_with(" ")) described.push_back(line);
  EXPECT_EQ(described,
            (std::vector<std::string>{"lists/../songs/a.mod", "lists/sub/b.mod", (dir_ / "songs" / "a.mod").string()}))
      << r.out;
  const std::vector<std::string> errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 2u) << r.err;
  EXPECT_EQ(errors[0].rfind("dubla-play: lists/missing.mod: cannot be read", 0), 0u) << r.err;
  EXPECT_EQ(errors[1], "dubla-play: empty.m3u: a playlist without entries");
}

// --stereo 0 is mono: both channels the same in every frame; 100 is the
// card's own pan, the default's very bytes.
TEST_F(CommandLine, StereoZeroIsMono) {
  ModFile m;  // the tone on channels 1 and 2, which the card pans apart
  m.samples = {ModSample{.lengthWords = 32, .loopStartWords = 0, .loopLengthWords = 32}};
  m.cells[{0, 0, 0}] = {0x01, 0xAC, 0x10, 0x00};
  m.cells[{0, 0, 1}] = {0x01, 0x1D, 0x10, 0x00};
  const std::string a = Write("a.mod", m.Build());
  const auto render = [&](const std::string& name, const std::string& options) {
    const fs::path wav = dir_ / name;
    EXPECT_EQ(Play("--seconds 2 " + options + " --wav " + wav.string() + " " + a).code, 0) << options;
    return WavData(wav);
  };
  const auto sides = [](const std::string& data) {
    size_t differ = 0;
    for (size_t i = 0; i + 4 <= data.size(); i += 4) differ += data.compare(i, 2, data, i + 2, 2) != 0;
    return differ;
  };
  const std::string stereo = render("default.wav", ""), mono = render("mono.wav", "--stereo 0");
  EXPECT_GT(sides(stereo), stereo.size() / 8);
  EXPECT_EQ(sides(mono), 0u);
  EXPECT_EQ(render("full.wav", "--stereo 100"), stereo);
  EXPECT_NE(render("half.wav", "--stereo 50"), stereo);
}

// A packed module plays as the module does; a packed text is no module; a
// bomb stops at the cap with its line, and the next file still plays.
TEST_F(CommandLine, PackedInputsUnpackWithinTheCap) {
  const std::string a = Write("a.mod", Song());
  Write("notes.txt", Bytes(4000, 'x'));
  ASSERT_EQ(support::Run("cd " + dir_.string() +
                         " && (gzip -k a.mod && gzip notes.txt && head -c 70000000 /dev/zero | gzip -1 >bomb.mod.gz)")
                .code,
            0);
  ASSERT_EQ(Play("--seconds 1 --wav plain.wav a.mod").code, 0);
  const Outcome r = Play("-q --seconds 1 --wav out/ a.mod.gz notes.txt.gz bomb.mod.gz -");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                              "dubla-play: notes.txt.gz: not a MOD or S3M module",
                              "dubla-play: bomb.mod.gz: unpacks (gzip) to more than 64 MiB, the most it may have: "
                              "stopped there",
                              "dubla-play: -: not a MOD or S3M module"}))
      << r.err;
  EXPECT_EQ(WavData(dir_ / "out" / "a.mod.gz.wav"), WavData(dir_ / "plain.wav"));
  // Standard input is unpacked too, and a folder lists packed modules.
  EXPECT_EQ(Play("--seconds 1 --wav stdin.wav -", "", (dir_ / "a.mod.gz").string()).code, 0);
  EXPECT_EQ(WavData(dir_ / "stdin.wav"), WavData(dir_ / "plain.wav"));
  fs::remove(dir_ / "bomb.mod.gz");
  const Outcome folder = Play("--info --json .");
  EXPECT_NE(folder.out.find("a.mod.gz"), std::string::npos) << folder.out;
}

}  // namespace
}  // namespace dubla_play

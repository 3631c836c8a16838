// The live program as a user runs it: in a real X server (Xvfb), with SDL's
// disk audio driver standing in for the sound card's speakers. Screenshots of
// the window are compared with the recorder's frames of the same virtual
// moments, the sound it played with the recorder's, and both ways of ending
// it early are timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/live/x_close.h"
#include "support/files.h"
#include "support/reaction.h"
#include "support/rgb_png.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Width = 960, Height = 720;

double NowMs() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// A child process, ended and reaped with its owner.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
        const fs::path& errFile = {}) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    const int err = errFile.empty() ? null : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ <= 0 || done_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Signal(int sig) const { kill(pid_, sig); }
  pid_t Pid() const { return pid_; }
  // The exit code, or nothing if it has not ended within `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

// Xvfb on a display it picks itself, its screen mirrored into a file.
class XServer {
 public:
  explicit XServer(const fs::path& dir) : fbdir_(dir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
    // A desktop's display keeps its clients. Without -noreset the server
    // resets when the show's renderer probe, its only client, leaves, and
    // the show's own connection made meanwhile may fail.
    server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-screen", "0", size, "-nolisten", "tcp", "-noreset",
                                             "-fbdir", dir.string(), "-displayfd", std::to_string(fds[1])},
                    std::vector<std::string>{}, dir);
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n > 0) display_.append(":").append(buf, size_t(n - (buf[n - 1] == '\n')));
  }
  const std::string& Display() const { return display_; }
  pid_t Pid() const { return server_ ? server_->Pid() : -1; }
  fs::path FrameFile() const { return fbdir_ / "Xvfb_screen0"; }

 private:
  fs::path fbdir_;
  std::optional<Child> server_;
  std::string display_;
};

using Picture = support::RgbPicture;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The X server's screen as it is now (XWD format, 32 bits a pixel).
Picture Screenshot(const fs::path& file) {
  const std::vector<uint8_t> d = support::ReadBytes(file);
  Picture p;
  if (d.size() < 100) return p;
  const auto field = [&](int i) { return BigEndian32(&d[size_t(i) * 4]); };
  const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  const size_t start = headerSize + size_t(colours) * 12;
  if (bitsPerPixel != 32 || d.size() < start + size_t(bytesPerLine) * height) return p;
  p.width = int(width);
  p.height = int(height);
  p.rgb.resize(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* q = &d[start + y * bytesPerLine + x * 4];
      const uint32_t v = byteOrder == 0 ? (q[0] | q[1] << 8 | q[2] << 16) : (q[3] | q[2] << 8 | q[1] << 16);
      uint8_t* o = &p.rgb[(size_t(y) * width + x) * 3];
      o[0] = uint8_t(v >> 16);
      o[1] = uint8_t(v >> 8);
      o[2] = uint8_t(v);
    }
  return p;
}

// Mean colour of each of 80x25 cells (a text screen's character cells).
std::vector<double> Cells(const Picture& p) {
  constexpr int Cols = 80, Rows = 25;
  std::vector<double> sum(Cols * Rows * 3, 0), count(Cols * Rows, 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int cell = (y * Rows / p.height) * Cols + x * Cols / p.width;
      for (int c = 0; c < 3; ++c) sum[cell * 3 + c] += p.rgb[(size_t(y) * p.width + x) * 3 + c];
      ++count[cell];
    }
  for (size_t i = 0; i < sum.size(); ++i) sum[i] /= std::max(count[i / 3], 1.0);
  return sum;
}

// Mean difference of the cells' colours, 0 to 255.
double Difference(const Picture& a, const Picture& b) {
  const std::vector<double> ca = Cells(a), cb = Cells(b);
  double d = 0;
  for (size_t i = 0; i < ca.size(); ++i) d += std::abs(ca[i] - cb[i]);
  return d / double(ca.size());
}

struct Present {
  double hostMs, frameMs;
};

struct PresentLog {
  std::vector<Present> presents;
  uint32_t rate = 0;
  uint32_t bufferFrames = 0;  // the device's buffer
  uint64_t underruns = 0;
};

PresentLog ReadPresentLog(const fs::path& file) {
  PresentLog log;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream s(line);
    if (line.rfind("# underruns", 0) == 0) {
      std::string word;
      s >> word >> word >> log.underruns >> word >> log.rate >> word >> log.bufferFrames;
      continue;
    }
    Present p{};
    s >> p.hostMs >> p.frameMs;
    log.presents.push_back(p);
  }
  return log;
}

// The recorder's frame on screen at virtual time `ms`: the newest at or before it.
fs::path RecordedFrameAt(const fs::path& frames, double ms) {
  fs::path best;
  long bestMs = -1;
  for (const auto& e : fs::directory_iterator(frames)) {
    const long t = std::stol(e.path().stem().string());
    if (t <= long(ms) && t > bestMs) {
      bestMs = t;
      best = e.path();
    }
  }
  return best;
}

// Seconds to the first sample of any loudness.
double Onset(const std::vector<int16_t>& frames, uint32_t rate) {
  for (size_t i = 0; i < frames.size(); ++i)
    if (std::abs(frames[i]) > 1000) {
      const size_t frame = i / 2;  // two samples to a frame
      return double(frame) / rate;
    }
  return -1;
}

std::vector<int16_t> ReadSamples(const fs::path& file, size_t skipBytes) {
  const std::vector<uint8_t> bytes = support::ReadBytes(file);
  std::vector<int16_t> samples;
  if (bytes.size() <= skipBytes) return samples;
  samples.resize((bytes.size() - skipBytes) / 2);
  std::memcpy(samples.data(), bytes.data() + skipBytes, samples.size() * 2);
  return samples;
}

// A WAV file's sample rate and where its data begins.
std::pair<uint32_t, size_t> WavLayout(const fs::path& file) {
  const std::vector<uint8_t> d = support::ReadBytes(file);
  uint32_t rate = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    const uint32_t size = d[at + 4] | d[at + 5] << 8 | d[at + 6] << 16 | uint32_t(d[at + 7]) << 24;
    if (std::memcmp(&d[at], "fmt ", 4) == 0 && at + 16 <= d.size())
      rate = d[at + 12] | d[at + 13] << 8 | d[at + 14] << 16 | uint32_t(d[at + 15]) << 24;
    if (std::memcmp(&d[at], "data", 4) == 0) return {rate, at + 8};
    at += 8 + size + (size & 1);
  }
  return {rate, d.size()};
}

// Mono of interleaved stereo, as doubles.
std::vector<double> Mono(const std::vector<int16_t>& frames) {
  std::vector<double> m(frames.size() / 2);
  for (size_t i = 0; i < m.size(); ++i) m[i] = (double(frames[2 * i]) + frames[2 * i + 1]) / 2;
  return m;
}

// Normalised correlation of `ref` (at refRate) over [from, to) seconds with
// `other` (at otherRate) read `shift` seconds later, linearly interpolated.
double Correlation(const std::vector<double>& ref, double refRate, const std::vector<double>& other, double otherRate,
                   double from, double to, double shift) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = size_t(from * refRate); k < size_t(to * refRate) && k < ref.size(); ++k) {
    const double at = (double(k) / refRate + shift) * otherRate;
    const size_t i = size_t(at);
    if (i + 1 >= other.size()) break;
    const double b = other[i] + (other[i + 1] - other[i]) * (at - double(i));
    ab += ref[k] * b;
    aa += ref[k] * ref[k];
    bb += b * b;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// A look at the disk-audio file's size, taken between two host times.
struct SizeSample {
  double beforeMs, afterMs;
  uintmax_t size;
};

// A host time at which the speakers are known to start a frame.
struct Played {
  double ms, frame;
};

// The disk driver writes each buffer as it starts playing it: a write is a
// moment the speakers begin the buffer just written. Only writes that the
// samples on either side date to within 3 ms are taken: a sampler held up
// by load would see them late.
std::vector<Played> PlayedMoments(const std::vector<SizeSample>& samples, uint32_t bufferFrames) {
  std::vector<Played> moments;
  for (size_t k = 1; k < samples.size(); ++k)
    if (samples[k].size > samples[k - 1].size && samples[k].afterMs - samples[k - 1].beforeMs <= 3)
      moments.push_back(
          {(samples[k - 1].beforeMs + samples[k].afterMs) / 2, double(samples[k].size) / 4 - double(bufferFrames)});
  return moments;
}

// The frame the speakers play at host time `ms`, at an even pace between
// the moments around it; nothing outside them.
std::optional<double> PlayedAt(const std::vector<Played>& moments, double ms) {
  const auto after =
      std::upper_bound(moments.begin(), moments.end(), ms, [](double t, const Played& m) { return t < m.ms; });
  if (after == moments.begin() || after == moments.end()) return std::nullopt;
  const Played& before = *std::prev(after);
  return before.frame + (after->frame - before.frame) * (ms - before.ms) / (after->ms - before.ms);
}

struct LiveShow : ::testing::Test {
  support::TempFolder folder{"live-test"};
  fs::path dir = folder.path();
  fs::path data = fs::path(DUBLA_SOURCE) / "data" / "dubla.dat";

  void SetUp() override {
    fs::create_directories(dir / "show");
    fs::create_directories(dir / "x");
    if (fs::exists(data)) fs::copy_file(data, dir / "show" / "dubla.dat");
  }

  // The frame log is begun once the show's window is made for good; a
  // window made only to probe the renderer may come and go before that.
  // A start slowed by a loaded machine is waited for, up to a minute.
  bool WaitForThePicture() const {
    const auto presented = [&] {
      std::error_code error;
      const uintmax_t size = fs::file_size(dir / "presents.tsv", error);
      return !error && size > 0;
    };
    for (int tries = 0; tries < 2400 && !presented(); ++tries) std::this_thread::sleep_for(25ms);
    return presented();
  }

  std::vector<std::string> LiveEnv(const std::string& display) const {
    return {"DISPLAY=" + display,
            "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string(),
            "DUBLA_WINDOW=960x720",
            "DUBLA_PRESENT_LOG=" + (dir / "presents.tsv").string(),
            "DUBLA_LINGER=0"};
  }
};

// The screenshot at host time `atMs` shows one of the last two pictures
// presented by then; returns the smaller difference from the recorder's.
double CompareWithRecording(const Picture& shot, double atMs, const PresentLog& log, const fs::path& frames,
                            std::string& what) {
  double best = 1e9;
  std::vector<double> candidates;
  for (const Present& p : log.presents)
    if (p.hostMs <= atMs) candidates.push_back(p.frameMs);
  if (candidates.size() > 2) candidates.erase(candidates.begin(), candidates.end() - 2);
  for (double frameMs : candidates) {
    const fs::path recorded = RecordedFrameAt(frames, frameMs);
    const Picture r = support::ReadRgbPng(recorded);
    if (r.rgb.empty()) continue;
    const double d = Difference(shot, r);
    if (d < best) {
      best = d;
      what = recorded.filename().string() + " for the frame of " + std::to_string(frameMs) + " ms";
    }
  }
  return best;
}

TEST_F(LiveShow, WindowAndSoundMatchTheRecordingAndCtrlCEndsIt) {
  if (!fs::exists(data)) GTEST_SKIP() << "no data file at " << data;
  // The recorder's frames and sound of the same span.
  Child recorder({DUBLA_RECORD, "--data", (dir / "show" / "dubla.dat").string(), "--out", (dir / "rec").string(),
                  "--max-seconds", "16"},
                 {}, dir);
  ASSERT_EQ(recorder.Wait(120s), 124) << "the recorder stops at its time limit";

  XServer x(dir / "x");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  Child live({DUBLA_LIVE}, LiveEnv(x.Display()), dir / "show");
  const double startMs = NowMs();
  // The file's growth over host time is what the speakers would play.
  std::vector<SizeSample> written;
  std::atomic<bool> sampling = true;
  std::thread sampler([&] {
    while (sampling) {
      std::error_code error;
      const double beforeMs = NowMs();
      const uintmax_t size = fs::file_size(dir / "audio.raw", error);
      if (!error) written.push_back({beforeMs, NowMs(), size});
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto shotAt = [&](double ms) {
    std::this_thread::sleep_until(Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(startMs + ms))));
    return std::make_pair(Screenshot(x.FrameFile()), NowMs());
  };
  const auto [warning, warningMs] = shotAt(5000);  // the warning stays ten seconds
  const auto [title, titleMs] = shotAt(13000);     // graphics start at ten seconds
  sampling = false;
  sampler.join();
  ASSERT_FALSE(live.Wait(0ms)) << "dubla ended by itself";

  const double interruptMs = NowMs();
  live.Signal(SIGINT);
  const std::optional<int> code = live.Wait(2000ms);
  const double endedAfterMs = NowMs() - interruptMs;
  ASSERT_TRUE(code) << "Ctrl+C did not end it";
  EXPECT_EQ(*code, 130);
  EXPECT_LT(endedAfterMs, 250) << "Ctrl+C ends the show at once";
  std::printf("Ctrl+C ended it after %.1f ms\n", endedAfterMs);

  const PresentLog log = ReadPresentLog(dir / "presents.tsv");
  ASSERT_GT(log.presents.size(), 2u);
  for (const auto& [shot, atMs, name] :
       {std::tuple{warning, warningMs, "warning"}, std::tuple{title, titleMs, "title"}}) {
    ASSERT_EQ(shot.width, Width) << name;
    const Picture black{Width, Height, std::vector<uint8_t>(size_t(Width) * Height * 3, 0)};
    std::string what;
    const double d = CompareWithRecording(shot, atMs, log, dir / "rec" / "frames", what);
    std::printf("%s: differs from the recorder's %s by %.2f (from black by %.2f)\n", name, what.c_str(), d,
                Difference(shot, black));
    EXPECT_LT(d, 4.0) << name << " differs from the recorder's " << what;
    EXPECT_LT(d * 5, Difference(shot, black)) << name << ": the screen shows the picture, not next to nothing";
  }

  // The sound: the recorder's, as loud at the same moments, once the
  // device's own silence before the first sound is taken off.
  ASSERT_GT(log.rate, 0u) << "no audio device was used";
  const std::vector<int16_t> live16 = ReadSamples(dir / "audio.raw", 0);
  const auto [wavRate, dataStart] = WavLayout(dir / "rec" / "audio.wav");
  ASSERT_GT(wavRate, 0u) << "the recorder wrote no audio";
  const std::vector<int16_t> rec16 = ReadSamples(dir / "rec" / "audio.wav", dataStart);
  const double liveOnset = Onset(live16, log.rate), recOnset = Onset(rec16, wavRate);
  ASSERT_GT(recOnset, 9.9) << "the recording has music after the warning";
  const double deviceLead = liveOnset - recOnset;
  EXPECT_GE(deviceLead, -0.002) << "nothing of the show's sound is lost";
  EXPECT_LT(deviceLead, 0.5) << "the device's silence before the first sound";
  // The waveforms themselves, over two seconds of music, at the best shift
  // near the one the first sounds give.
  const std::vector<double> heard = Mono(live16), recorded = Mono(rec16);
  std::pair<double, double> best{-1, 0};
  for (double shift = deviceLead - 0.003; shift <= deviceLead + 0.003; shift += 0.0001)
    best = std::max(best, {Correlation(recorded, wavRate, heard, log.rate, 10.5, 12.5, shift), shift});
  std::printf(
      "sound: correlation %.4f with the recording, %.1f ms later; the device played %.1f ms of its own "
      "silence first\n",
      best.first, best.second * 1000, deviceLead * 1000);
  EXPECT_GT(best.first, 0.95) << "the live sound is the recorder's, 10.5 to 12.5 s";

  // Picture against sound: each picture shown when the speakers reached its
  // moment (the warning's first picture comes before the device starts).
  // Each within 15 ms of the median: a picture 20 ms late is caught.
  ASSERT_GT(log.bufferFrames, 0u);
  const std::vector<Played> played = PlayedMoments(written, log.bufferFrames);
  std::vector<double> offsets;
  for (const Present& p : log.presents) {
    if (p.frameMs < 1000) continue;
    const std::optional<double> frame = PlayedAt(played, p.hostMs);
    if (frame) offsets.push_back(p.frameMs - (*frame / log.rate - deviceLead) * 1000);
  }
  ASSERT_GT(offsets.size(), 5u);
  std::sort(offsets.begin(), offsets.end());
  const double median = offsets[offsets.size() / 2];
  std::printf("picture minus sound played: median %.1f ms, lowest %.1f ms, highest %.1f ms (%zu pictures)\n", median,
              offsets.front(), offsets.back(), offsets.size());
  EXPECT_LT(std::abs(median), 15) << "pictures and sound are together within a frame";
  EXPECT_LT(std::max(median - offsets.front(), offsets.back() - median), 15) << "and stay so";
}

TEST_F(LiveShow, ClosingTheWindowEndsItAtOnce) {
  XServer x(dir / "x");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  Child live({DUBLA_LIVE}, LiveEnv(x.Display()), dir / "show");
  ASSERT_TRUE(WaitForThePicture());
  bool sent = false;
  for (int tries = 0; tries < 100 && !sent; ++tries) {
    std::this_thread::sleep_for(50ms);
    sent = CloseWindow(x.Display(), "dubla");
  }
  // Timed from the close request on, less the time the program, the X
  // server passing the request on and this test stood queued for a processor.
  support::Reaction reaction(live.Pid(), {x.Pid()});
  ASSERT_TRUE(sent) << "no window named dubla";
  const std::optional<double> reactedMs = reaction.Ended(2000ms);
  const std::optional<int> code = live.Wait(0ms);
  ASSERT_TRUE(code) << "closing the window did not end it";
  EXPECT_EQ(*code, 130);
  EXPECT_LT(*reactedMs, 250) << "closing ends the show at once; of " << reaction.wallMs << " ms, " << reaction.queuedMs
                             << " ms queued";
}

// A frame log that cannot be written ends the run before the show starts,
// said so, with exit 1.
TEST_F(LiveShow, AnUnwritableFrameLogIsRefused) {
  XServer x(dir / "x");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  for (const char* log : {"/dev/full", "/nonexistent/presents.tsv"}) {
    std::vector<std::string> env = LiveEnv(x.Display());
    env.push_back(std::string("DUBLA_PRESENT_LOG=") + log);
    Child live({DUBLA_LIVE}, env, dir / "show", dir / "err");
    EXPECT_EQ(live.Wait(60s), std::optional<int>(1)) << log;  // however slowly a loaded machine starts it
    const std::string err = support::ReadText(dir / "err");
    const std::string says = std::string("dubla: DUBLA_PRESENT_LOG ") + log + ": cannot write: ";
    EXPECT_EQ(err.substr(0, says.size()), says) << err;
  }
}

// The shortest latency allowed still starts the sound, and the pictures
// with it (the device needs two buffers queued before it plays).
TEST_F(LiveShow, TheShortestLatencyPlays) {
  if (!fs::exists(data)) GTEST_SKIP() << "no data file at " << data;
  XServer x(dir / "x");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  std::vector<std::string> env = LiveEnv(x.Display());
  env.push_back("DUBLA_LATENCY_MS=20");
  Child live({DUBLA_LIVE}, env, dir / "show");
  ASSERT_TRUE(WaitForThePicture());
  // The first picture waits for the sound to start; a loaded machine may
  // take its time, a device that never starts never shows one.
  bool shown = false;
  for (int tries = 0; tries < 300 && !shown; ++tries) {
    std::this_thread::sleep_for(100ms);
    shown = !ReadPresentLog(dir / "presents.tsv").presents.empty();
  }
  EXPECT_TRUE(shown) << "the warning is shown";
  live.Signal(SIGINT);
  EXPECT_EQ(live.Wait(2000ms), std::optional<int>(130));
}

// Real time plays no part here: the sanitizer stage, which leaves out the
// LiveShow tests, runs this one too.
struct LiveStart : LiveShow {};

TEST_F(LiveStart, WithoutADisplaySaysSoAndPointsToTheRecorder) {
  const support::Outcome run =
      support::Run("cd '" + (dir / "show").string() +
                   "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DUBLA_PRESENT_LOG='" +
                   (dir / "presents.tsv").string() + "' '" + DUBLA_LIVE + "'");
  const std::string& text = run.err;
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("no display"), std::string::npos) << text;
  EXPECT_NE(text.find("dubla-record"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "presents.tsv")) << "the show did not start";
}

// The host's keys through the window's own event path. Esc and Ctrl+Q end
// the show as closing does; the window asked for is larger than the screen
// and opens within it, named after the show.
TEST_F(LiveShow, EscAndCtrlQEndItAsClosingDoes) {
  XServer x(dir / "x");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  for (const auto& [key, control] : {std::pair{"Escape", false}, std::pair{"q", true}}) {
    std::vector<std::string> env = LiveEnv(x.Display());
    env.push_back("DUBLA_WINDOW=5");  // 1600x1200 on a 960x720 screen
    fs::remove(dir / "presents.tsv");
    Child live({DUBLA_LIVE}, env, dir / "show");
    ASSERT_TRUE(WaitForThePicture()) << key;
    int width = 0, height = 0;
    std::string title;
    ASSERT_TRUE(WindowInfo(x.Display(), "dubla", width, height, title)) << key;
    EXPECT_LE(width, Width) << key;
    EXPECT_LE(height, Height) << key;
    EXPECT_EQ(width * 3, height * 4) << "the asked-for shape, smaller";
    EXPECT_EQ(title, "dubla \u2014 dubla.dat");
    ASSERT_TRUE(PressKey(x.Display(), "dubla", key, control)) << key;
    const std::optional<int> code = live.Wait(2000ms);
    ASSERT_TRUE(code) << key << " did not end it";
    EXPECT_EQ(*code, 130) << key;
  }
}

bool HasAspectChunk(const fs::path& png) {
  const std::string bytes = support::ReadText(png);
  const size_t at = bytes.find("pHYs");
  return at != std::string::npos && bytes.compare(at + 4, 9, std::string("\0\0\0\6\0\0\0\5\0", 9)) == 0;
}

// Pause holds virtual time: the warning's ten seconds end that much later.
// F12 meanwhile saves the emulated screen and says where. A loaded machine
// may pass the keys on late: the hold is measured up to three times and one
// must match the pause sent, which a pause that holds nothing, or holds it
// wrong by a steady amount, never does.
TEST_F(LiveShow, PauseHoldsTheShowAndF12SavesTheScreen) {
  if (!fs::exists(data)) GTEST_SKIP() << "no data file at " << data;
  XServer x(dir / "x");
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  constexpr double PausedMs = 2000;
  double heldMs = 0, sentMs = 0;
  for (int attempt = 0; attempt < 3 && (attempt == 0 || std::abs(heldMs - sentMs) >= 300); ++attempt) {
    fs::remove(dir / "presents.tsv");
    fs::remove(dir / "show" / "dubla-001.png");
    Child live({DUBLA_LIVE}, LiveEnv(x.Display()), dir / "show", dir / "stderr.txt");
    ASSERT_TRUE(WaitForThePicture());
    std::this_thread::sleep_for(500ms);
    // The pause as sent: the two keys' moments, each the middle of its send,
    // so that a sleep a loaded machine lengthens lengthens the pause expected.
    const double pausedAtMs = NowMs();
    ASSERT_TRUE(PressKey(x.Display(), "dubla", "Pause"));
    const double pausedMs = (pausedAtMs + NowMs()) / 2;
    std::this_thread::sleep_for(300ms);
    int width = 0, height = 0;
    std::string title;
    ASSERT_TRUE(WindowInfo(x.Display(), "dubla", width, height, title));
    EXPECT_NE(title.find("(paused)"), std::string::npos) << title;
    ASSERT_TRUE(PressKey(x.Display(), "dubla", "F12"));
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(PausedMs - 300));
    const double resumedAtMs = NowMs();
    ASSERT_TRUE(PressKey(x.Display(), "dubla", "p", false, true));  // Alt+P goes on
    sentMs = (resumedAtMs + NowMs()) / 2 - pausedMs;

    // The first picture after the warning, against the first picture.
    std::optional<Present> first, graphics;
    for (int tries = 0; tries < 150 && !graphics; ++tries) {
      std::this_thread::sleep_for(100ms);
      const PresentLog log = ReadPresentLog(dir / "presents.tsv");
      if (!log.presents.empty()) first = log.presents.front();
      for (const Present& p : log.presents)
        if (p.frameMs >= 10000 && !graphics) graphics = p;
    }
    ASSERT_TRUE(first && graphics) << "the show did not go on after the pause";
    heldMs = (graphics->hostMs - first->hostMs) - (graphics->frameMs - first->frameMs);
    std::printf("virtual time held for %.0f ms of a %.0f ms pause\n", heldMs, sentMs);

    const fs::path shot = dir / "show" / "dubla-001.png";
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot in the current folder";
    const Picture p = support::ReadRgbPng(shot);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 400);
    EXPECT_TRUE(HasAspectChunk(shot)) << "marked for a 4:3 display";
    EXPECT_GT(std::count_if(p.rgb.begin(), p.rgb.end(), [](uint8_t v) { return v > 100; }), 1000)
        << "the warning's text, not a black screen";
    ASSERT_TRUE(PressKey(x.Display(), "dubla", "Escape"));
    EXPECT_EQ(live.Wait(2000ms), std::optional<int>(130));
    const std::string text = support::ReadText(dir / "stderr.txt");
    EXPECT_NE(text.find("screenshot dubla-001.png"), std::string::npos) << text;
  }
  EXPECT_GT(heldMs, sentMs - 300);
  EXPECT_LT(heldMs, sentMs + 300);
}

}  // namespace

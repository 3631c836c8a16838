// The live program's parts that need no display: settings, font, picture
// fit, and the pacer against a simulated audio clock.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "font/font.h"
#include "live/live_pacer.h"
#include "live/live_settings.h"
#include "live/live_window.h"
#include "machine/pc.h"
#include "platform/exit_codes.h"
#include "platform/platform.h"
#include "record/screenshot.h"
#include "support/files.h"

namespace {

using machine::MsToClocks;

// --- Settings ---

struct SettingsCase {
  std::map<std::string, std::string> env;
  bool ok;
  int width, height, latencyMs;
  bool fullscreen, audio;
  bool filter;
};

TEST(LiveSettings, ReadsEachVariableAndRefusesBadValues) {
  const SettingsCase cases[] = {
      {{}, true, 960, 720, 50, false, true, false},
      {{{"DUBLA_WINDOW", "1280x960"}}, true, 1280, 960, 50, false, true, false},
      {{{"DUBLA_WINDOW", "2"}}, true, 640, 480, 50, false, true, false},
      {{{"DUBLA_FULLSCREEN", "yes"}, {"DUBLA_AUDIO", "0"}}, true, 960, 720, 50, true, false, false},
      {{{"DUBLA_FILTER", "on"}, {"DUBLA_LATENCY_MS", "40"}}, true, 960, 720, 40, false, true, true},
      {{{"DUBLA_WINDOW", "960x"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_WINDOW", "0"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_WINDOW", "-5x100"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_AUDIO", "maybe"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_LATENCY_MS", "20"}}, true, 960, 720, 20, false, true, false},
      {{{"DUBLA_LATENCY_MS", "500"}}, true, 960, 720, 500, false, true, false},
      {{{"DUBLA_LATENCY_MS", "5"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_LATENCY_MS", "501"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_LATENCY_MS", "50ms"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_LINGER", "-1"}}, false, 0, 0, 0, false, false, false},
      {{{"DUBLA_SCALE", "2"}}, false, 0, 0, 0, false, false, false},
  };
  for (const SettingsCase& c : cases) {
    const auto env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    live::LiveSettings s;
    std::string error;
    const std::string what = c.env.empty() ? "defaults" : c.env.begin()->first + "=" + c.env.begin()->second;
    ASSERT_EQ(live::ReadLiveSettings(env, s, error), c.ok) << what;
    if (!c.ok) {
      EXPECT_NE(error.find(c.env.begin()->first), std::string::npos) << "the message names the variable: " << error;
      continue;
    }
    EXPECT_EQ(s.windowWidth, c.width) << what;
    EXPECT_EQ(s.windowHeight, c.height) << what;
    EXPECT_EQ(s.latencyMs, c.latencyMs) << what;
    EXPECT_EQ(s.fullscreen, c.fullscreen) << what;
    EXPECT_EQ(s.audio, c.audio) << what;
    EXPECT_EQ(s.analogLowPass, c.filter) << what;
  }
}

// --- Font ---

std::vector<uint8_t> Psf(uint8_t mode, uint8_t height, size_t glyphs) {
  std::vector<uint8_t> f = {0x36, 0x04, mode, height};
  for (size_t g = 0; g < glyphs; ++g)
    for (int line = 0; line < height; ++line) f.push_back(uint8_t(g));  // glyph g: every line g
  return f;
}

void AddEntry(std::vector<uint8_t>& f, std::initializer_list<uint16_t> codePoints) {
  for (uint16_t u : codePoints) {
    f.push_back(uint8_t(u));
    f.push_back(uint8_t(u >> 8));
  }
  f.push_back(0xFF);
  f.push_back(0xFF);
}

TEST(LiveFont, FindsCodePage437GlyphsThroughTheUnicodeTable) {
  // A font in reversed order: glyph g holds character 255 - g.
  std::vector<uint8_t> f = Psf(0x02, 16, 256);
  for (int g = 0; g < 256; ++g) {
    const int ch = 255 - g;
    const std::string_view utf8 = machine::Cp437ToUtf8(uint8_t(ch));
    char32_t cp = uint8_t(utf8[0]);
    if (utf8.size() == 2) cp = ((cp & 0x1F) << 6) | (uint8_t(utf8[1]) & 0x3F);
    if (utf8.size() == 3) cp = ((cp & 0x0F) << 12) | ((uint8_t(utf8[1]) & 0x3F) << 6) | (uint8_t(utf8[2]) & 0x3F);
    if (ch < 0x20 || ch == 0x7F) {
      AddEntry(f, {});
    } else {
      AddEntry(f, {uint16_t(cp)});
    }
  }
  font::Font8x16 font{};
  std::string error;
  ASSERT_TRUE(font::Cp437FontFromPsf(f, font, error)) << error;
  EXPECT_EQ(font['A' * 16], 255 - 'A');
  EXPECT_EQ(font[0x84 * 16], 255 - 0x84) << "a-umlaut";
  EXPECT_EQ(font[0xDB * 16], 255 - 0xDB) << "full block";
  EXPECT_EQ(font[0x01 * 16], 0x01) << "control codes keep their places";
}

TEST(LiveFont, RefusesWhatIsNotAn8x16Psf1Font) {
  std::vector<uint8_t> noA = Psf(0x02, 16, 256);
  for (int g = 0; g < 256; ++g) AddEntry(noA, {uint16_t(g == 'A' ? 'B' : g)});
  const std::vector<uint8_t> wholeFont = Psf(0x00, 16, 256);
  const std::vector<uint8_t> shortFont(wholeFont.begin(), wholeFont.end() - 1);
  const struct {
    const char* what;
    std::vector<uint8_t> psf;
  } cases[] = {
      {"empty", {}},
      {"PSF2 magic", {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0}},
      {"8x8 glyphs", Psf(0x00, 8, 256)},
      {"cut short", shortFont},
      {"no glyph for A", noA},
  };
  for (const auto& c : cases) {
    font::Font8x16 font{};
    std::string error;
    EXPECT_FALSE(font::Cp437FontFromPsf(c.psf, font, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(LiveFont, BuiltInFontIsInCodePage437Order) {
  const auto glyph = [](uint8_t ch) { return std::span(font::VgaFont).subspan(ch * 16u, 16); };
  for (uint8_t line : glyph(0x20)) EXPECT_EQ(line, 0) << "space";
  for (uint8_t line : glyph(0xDB)) EXPECT_EQ(line, 0xFF) << "full block";
  const auto a = glyph('a'), umlaut = glyph(0x84);
  EXPECT_FALSE(std::equal(a.begin(), a.end(), umlaut.begin())) << "a-umlaut has its own glyph";
}

// --- Picture fit ---

TEST(LiveWindow, FitsTheLargestCentredFourByThreeArea) {
  const struct {
    int w, h;
    live::Rect want;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}},
      {1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
      {800, 800, {0, 100, 800, 600}},      // bars above and below
      {1, 1, {0, 0, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(live::FitFourThree(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(LiveWindow, IntegerScalingGivesEachOfThe400LinesAWholeNumberOfLines) {
  const struct {
    int w, h;
    live::Rect want;
  } cases[] = {
      {1920, 1080, {427, 140, 1066, 800}},  // two lines each, not 2.7
      {1067, 1200, {0, 200, 1066, 800}},    // the width decides
      {1066, 1200, {266, 400, 533, 400}},   // a line short of two: one
      {2560, 1600, {213, 0, 2133, 1600}},   // four
      {500, 375, {0, 0, 500, 375}},         // smaller than 400 lines: fitted as usual
  };
  for (const auto& c : cases) EXPECT_EQ(live::FitFourThree(c.w, c.h, true), c.want) << c.w << "x" << c.h;
  live::LiveSettings s;
  std::string error;
  ASSERT_TRUE(live::ReadLiveSettings(
      [](const char* name) { return std::string_view(name) == "DUBLA_SCALE" ? "integer" : nullptr; }, s, error));
  EXPECT_TRUE(s.integerScale);
}

TEST(LiveWindow, ShrinksAWindowLargerThanTheScreenKeepingItsShape) {
  EXPECT_EQ(live::ShrinkToFit({960, 720}, {1920, 1080}), (live::Size{960, 720}));
  EXPECT_EQ(live::ShrinkToFit({1600, 1200}, {1920, 1040}), (live::Size{1386, 1040}));
  EXPECT_EQ(live::ShrinkToFit({1600, 1200}, {1024, 1400}), (live::Size{1024, 768}));
}

TEST(LiveWindow, HostKeys) {
  const struct {
    SDL_Keycode key;
    uint16_t mod;
    live::HostKey want;
  } cases[] = {
      {SDLK_ESCAPE, 0, live::HostKey::Quit},
      {SDLK_q, KMOD_LCTRL, live::HostKey::Quit},
      {SDLK_q, 0, live::HostKey::None},
      {SDLK_PAUSE, 0, live::HostKey::Pause},
      {SDLK_p, KMOD_RALT, live::HostKey::Pause},
      {SDLK_p, 0, live::HostKey::None},
      {SDLK_F12, 0, live::HostKey::Screenshot},
      {SDLK_F11, 0, live::HostKey::Fullscreen},
      {SDLK_RETURN, KMOD_LALT, live::HostKey::Fullscreen},
      {SDLK_RETURN, 0, live::HostKey::None},
  };
  for (const auto& c : cases) EXPECT_EQ(live::KeyAction(c.key, c.mod), c.want) << SDL_GetKeyName(c.key) << " " << c.mod;
}

TEST(Screenshot, TakesTheFirstFreeNumberAndNeverReplacesAFile) {
  const support::TempFolder folder("shot-test");
  const std::filesystem::path& dir = folder.path();
  std::ofstream(dir / "dubla-002.png") << "someone's";
  const std::vector<uint8_t> rgb(size_t(machine::ScanWidth) * machine::ScanHeight * 3, 200);
  std::string error;
  EXPECT_EQ(record::SaveScreenshot(dir, rgb, error), "dubla-001.png") << error;
  EXPECT_EQ(record::SaveScreenshot(dir, rgb, error), "dubla-003.png") << error;
  EXPECT_EQ(support::ReadText(dir / "dubla-002.png"), "someone's");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3) << "no temporary file left";
  EXPECT_EQ(record::SaveScreenshot(dir / "no-such-folder", rgb, error), "");
  EXPECT_FALSE(error.empty());
}

// A picture of one palette.
machine::Picture OnePalette(std::vector<uint8_t> pixels, const std::array<uint8_t, 768>& palette) {
  return {std::move(pixels), {{0, palette}}};
}

TEST(LiveWindow, ScalerKeepsLinesWholeAndMixesOnlyWhereALineStraddlesTwo) {
  // Top half red (colour 1), bottom half blue (2), one green dot (3) at the top left.
  std::array<uint8_t, 768> palette{};
  palette[3] = 200;
  palette[8] = 200;
  palette[10] = 200;
  std::vector<uint8_t> pixels(640 * 400);
  for (int y = 0; y < 400; ++y) std::fill_n(&pixels[size_t(y) * 640], 640, y < 200 ? 1 : 2);
  pixels[0] = 3;
  const machine::Picture picture = OnePalette(pixels, palette);
  live::PictureScaler scaler;
  const live::PixelLayout layout;  // 0x00RRGGBB
  std::vector<uint32_t> out(640 * 400);
  EXPECT_EQ(scaler.Scale(picture, picture, out.data(), 640, 640, 400, layout), (live::Rows{0, 400}));
  EXPECT_EQ(out[0], 0x00C800u) << "one to one: the same pixels";
  EXPECT_EQ(out[1], 0xC80000u);
  EXPECT_EQ(out[399 * 640 + 639], 0x0000C8u);

  // 701 lines: window line 350 covers picture lines 199.71..200.29, half of each.
  const int w = 933, h = 701, pitch = 940;
  out.assign(size_t(pitch) * h, 0xDEADBEEF);
  scaler.Scale(picture, picture, out.data(), pitch, w, h, layout);
  EXPECT_EQ(out[0], 0x00C800u);
  EXPECT_EQ(out[2], 0xC80000u) << "nearest across";
  EXPECT_EQ(out[349 * pitch + 500], 0xC80000u);
  EXPECT_EQ(out[351 * pitch + 500], 0x0000C8u);
  const uint32_t mixed = out[350 * pitch + 500];
  EXPECT_EQ(mixed >> 16, 0x64u) << "half red";
  EXPECT_EQ(mixed & 0xFF, 0x64u) << "half blue";
  EXPECT_EQ(out[w], 0xDEADBEEFu) << "nothing beyond the area";
  for (int y : {0, 175, 349, 351, 700})
    EXPECT_EQ(out[y * pitch + 10] & 0x00FF00, 0u) << "lines never mixed between equal lines: " << y;

  // The same pixels, the bottom half in another palette (colour 1 blue there):
  // the line the two halves share is mixed again.
  std::array<uint8_t, 768> blue{};
  blue[5] = 200;
  const machine::Picture banded{std::vector<uint8_t>(640 * 400, 1), {{0, palette}, {200, blue}}};
  scaler.Scale(banded, picture, out.data(), pitch, w, h, layout);
  EXPECT_EQ(out[349 * pitch + 500], 0xC80000u);
  EXPECT_EQ(out[351 * pitch + 500], 0x0000C8u);
  EXPECT_EQ(out[350 * pitch + 500], mixed);
}

// The area keeps the last picture: a changed picture line is drawn again on
// the window lines it shows on (and the mixed ones it shares), and nothing
// else; lines in new colours, or an area that lost its contents, are drawn again.
TEST(LiveWindow, ScalerDrawsOnlyTheLinesThatChanged) {
  std::array<uint8_t, 768> palette{};
  palette[3] = 200;  // colour 1: red
  palette[7] = 200;  // colour 2: green
  machine::Picture picture = OnePalette(std::vector<uint8_t>(640 * 400, 1), palette);
  live::PictureScaler scaler;
  const live::PixelLayout layout;
  const int w = 960, h = 720;  // 1.8 window lines a picture line
  std::vector<uint32_t> out(size_t(w) * h);
  machine::Picture shown = picture;  // what the area holds
  const auto scale = [&] {
    const live::Rows rows = scaler.Scale(picture, shown, out.data(), w, w, h, layout);
    shown = picture;
    return rows;
  };
  ASSERT_EQ(scale(), (live::Rows{0, h}));
  EXPECT_EQ(scale(), live::Rows{}) << "nothing changed";

  // Picture line 100 (window lines 180.0..181.8) turns green at column 320.
  picture.pixels[100 * 640 + 320] = 2;
  out[0] = out[size_t(h - 1) * w] = 0xDEADBEEF;  // rows the change does not reach
  EXPECT_EQ(scale(), (live::Rows{180, 182}));
  EXPECT_EQ(out[180 * w + 480], 0x00C800u);
  EXPECT_EQ(out[181 * w + 480] & 0x00FF00, 0x00A000u) << "four fifths of the green line";
  EXPECT_EQ(out[0], 0xDEADBEEFu) << "left as it was";
  EXPECT_EQ(out[size_t(h - 1) * w], 0xDEADBEEFu);

  // New colours from picture line 300 (window line 540) down: those lines only.
  std::array<uint8_t, 768> darker = palette;
  darker[3] = 100;
  picture.bands.push_back({300, darker});
  EXPECT_EQ(scale(), (live::Rows{540, h})) << "new colours below";
  EXPECT_EQ(out[0], 0xDEADBEEFu);
  EXPECT_EQ(out[size_t(h - 1) * w], 0x640000u);
  picture.bands = {{0, darker}};
  EXPECT_EQ(scale(), (live::Rows{0, 540})) << "and above";
  EXPECT_EQ(out[0], 0x640000u);
  scaler.Forget();
  EXPECT_EQ(scale(), (live::Rows{0, h})) << "forgotten";
}

// --- Pacer ---

// A host playing a queue of sound: sleeping plays it; what is heard can
// never pass what has been made.
class SimulatedHost : public live::PacerHost {
 public:
  double Lead(uint64_t now) override {
    heard = std::min(heard, machine::ClocksToSeconds(now));
    return machine::ClocksToSeconds(now) - heard;
  }
  double Seconds() override { return clock; }
  void SleepUntil(double seconds) override {
    if (seconds <= clock) return;
    ++sleeps;
    // Every `lateEvery`th wake-up comes `lateBy` late, as on a loaded host.
    if (lateEvery > 0 && sleeps % lateEvery == 0) seconds += lateBy;
    heard += seconds - clock;
    clock = seconds;
  }
  void Present(const live::LiveFrame& frame, uint64_t heardAt) override {
    presented.push_back({frame.time, heardAt, frame.vga.VideoMemory()[0]});
    frame.vga.RenderIndexed(frame.text, onScreen);
  }
  bool QuitRequested() override { return quitAfter >= 0 && clock >= quitAfter; }

  struct Shown {
    uint64_t time, heard;
    uint8_t firstPixel;
  };
  double clock = 0;
  double heard = 0;
  int sleeps = 0;
  double quitAfter = -1;
  int lateEvery = 0;
  double lateBy = 0;
  std::vector<Shown> presented;
  std::vector<uint8_t> onScreen;  // the last picture presented, as colour indices
};

struct PacerFixture : ::testing::Test {
  static constexpr double Target = 0.040;
  machine::Pc pc;
  SimulatedHost sim;
  live::LivePacer pacer{sim, Target};
  PacerFixture() {
    pc.BiosSetVideoMode(0x13);
    pc.vga().SetFrameSink(&pacer);
  }
};

TEST_F(PacerFixture, StaysAheadByTheTargetAndShowsEachPictureWhenHeard) {
  pc.Spend(MsToClocks(500));
  pc.vga().VideoMemory()[0] = 7;  // a new picture from here
  pc.Spend(MsToClocks(500));
  // Virtual time ran ahead of the clock by the target and no more.
  const double lead = machine::ClocksToSeconds(pc.Now()) - sim.heard;
  EXPECT_GE(lead, Target - 0.001);
  EXPECT_LE(lead, Target + 1 / 70.0);
  // One picture each: the blank screen and the changed one, each shown
  // once its moment was heard, and no later than a sleep after.
  ASSERT_EQ(sim.presented.size(), 2u);
  EXPECT_EQ(sim.presented[1].firstPixel, 7);
  for (const auto& shown : sim.presented) {
    EXPECT_GE(shown.heard, shown.time);
    EXPECT_LE(shown.heard - shown.time, MsToClocks(6));
  }
  EXPECT_EQ(pacer.Pending(), 0u) << "nothing else changed";
}

// A picture changing at every scan-out (the plasma): each is shown once, at
// its moment, and the pacer wakes once per moment it has to keep. A target a
// whole number of scan-outs (the default latency's) puts the pictures'
// moments at the target's, and one wake-up a scan-out serves both.
TEST(Pacer, WakesOncePerDueMomentWhenEveryPictureChanges) {
  constexpr double Period = 1 / machine::ScanOutHz;
  for (const auto& [target, wakeUpsPerScanOut] : {std::pair{0.050 - Period / 2, 1}, std::pair{0.040, 2}}) {
    machine::Pc pc;
    SimulatedHost sim;
    live::LivePacer pacer{sim, target};
    pc.BiosSetVideoMode(0x13);
    pc.vga().SetFrameSink(&pacer);
    constexpr int Frames = 200;
    for (int i = 0; i < Frames; ++i) {
      pc.vga().VideoMemory()[0] = uint8_t(i);
      pc.Spend(pc.vga().NextScanOut() + 1 - pc.Now());
      const double lead = machine::ClocksToSeconds(pc.Now()) - sim.heard;
      if (i > 10) {
        EXPECT_GE(lead, target - live::LivePacer::MergeSeconds) << target << " at " << i;
      }
    }
    EXPECT_NEAR(sim.sleeps, wakeUpsPerScanOut * Frames, 10) << target;
    ASSERT_GE(sim.presented.size(), size_t(Frames) - 4) << target;
    for (size_t k = 0; k < sim.presented.size(); ++k) {
      const auto& shown = sim.presented[k];
      EXPECT_EQ(shown.firstPixel, uint8_t(k)) << "every picture, in order";
      EXPECT_GE(shown.heard, shown.time) << "never before its moment";
      EXPECT_LE(shown.heard - shown.time, MsToClocks(1)) << "and at once";
    }
  }
}

// With a refill, a still screen wakes the host once a refill instead of
// once a scan-out, the lead staying between the target less the refill and
// the target; a picture due meanwhile is still shown at its moment.
TEST(Pacer, WithARefillWakesOnceARefillAndStillShowsPicturesAtOnce) {
  constexpr double Target = 0.2, Refill = 0.1;
  machine::Pc pc;
  SimulatedHost sim;
  live::LivePacer pacer{sim, Target, Refill};
  pc.BiosSetVideoMode(0x13);
  pc.vga().SetFrameSink(&pacer);
  double least = 1, most = 0;
  for (int i = 0; i < 2 * 70; ++i) {
    if (i == 100) pc.vga().VideoMemory()[0] = 7;
    pc.Spend(pc.vga().NextScanOut() + 1 - pc.Now());
    const double lead = machine::ClocksToSeconds(pc.Now()) - sim.heard;
    if (i > 20) least = std::min(least, lead), most = std::max(most, lead);
  }
  EXPECT_GE(least, Target - Refill - 0.001);
  EXPECT_LE(most, Target + 1 / 70.0);
  EXPECT_NEAR(sim.sleeps, 2 / Refill, 4) << "two seconds";
  ASSERT_EQ(sim.presented.size(), 2u);
  EXPECT_EQ(sim.presented[1].firstPixel, 7);
  EXPECT_LE(sim.presented[1].heard - sim.presented[1].time, MsToClocks(1));
}

// A host that wakes late finds several pictures due at once: the newest
// of them is shown, so the screen is never more than a scan-out behind.
TEST(Pacer, AfterALateWakeUpShowsTheNewestPictureDue) {
  machine::Pc pc;
  SimulatedHost sim;
  sim.lateEvery = 7;
  sim.lateBy = 0.050;
  live::LivePacer pacer{sim, 0.040};
  pc.BiosSetVideoMode(0x13);
  pc.vga().SetFrameSink(&pacer);
  const uint64_t period = machine::ScanOutTime(1);
  for (int i = 0; i < 100; ++i) {
    pc.vga().VideoMemory()[0] = uint8_t(i);
    pc.Spend(pc.vga().NextScanOut() + 1 - pc.Now());
  }
  ASSERT_GT(sim.presented.size(), 10u);
  ASSERT_LT(sim.presented.size(), 90u) << "pictures were skipped";
  for (const auto& shown : sim.presented) EXPECT_LT(shown.heard - shown.time, period) << int(shown.firstPixel);
}

TEST_F(PacerFixture, UserQuitEndsTheShowWithCode130) {
  sim.quitAfter = 0.25;
  try {
    pc.Spend(MsToClocks(1000));
    FAIL() << "the show went on";
  } catch (const dubla::ProgramExit& e) {
    EXPECT_EQ(e.code, dubla::ExitInterrupted);
  }
  EXPECT_LT(sim.clock, 0.25 + 0.01);
}

// The show ends on the credits, a text screen set up halfway through a
// frame that began in graphics: the window settles on the text screen as it
// is, as the recorder's last frame does, not on the frame half scanned.
TEST_F(PacerFixture, FinishShowsTheSettledLastScreenAndLetsTheSoundPlayOut) {
  std::fill_n(pc.vga().VideoMemory(), 64000, uint8_t(9));
  pc.vga().SetFont(font::VgaFont.data());
  pc.Spend(MsToClocks(100));
  pc.Spend(pc.vga().NextScanOut() + machine::ScanOutTime(1) / 2 - pc.Now());
  pc.BiosSetVideoMode(0x03);
  for (const char c : std::string_view("The end")) pc.BiosTeletype(uint8_t(c));
  const bool completed = pacer.Finish(pc.vga(), pc.text(), pc.Now(), 1.0);
  EXPECT_TRUE(completed);
  ASSERT_FALSE(sim.presented.empty());
  std::vector<uint8_t> settled;
  pc.vga().Settled().RenderIndexed(pc.text(), settled);
  EXPECT_TRUE(sim.onScreen == settled) << "the window shows the text screen as it is";
  EXPECT_EQ(std::count(settled.begin(), settled.end(), 9), 0) << "nothing of the picture before";
  const double end = sim.clock;
  EXPECT_GE(sim.heard, machine::ClocksToSeconds(pc.Now())) << "heard to the end";
  EXPECT_NEAR(end - machine::ClocksToSeconds(pc.Now()), 1.0, 0.01) << "then lingered";

  sim.quitAfter = sim.clock + 0.1;
  EXPECT_FALSE(pacer.Finish(pc.vga(), pc.text(), pc.Now(), 5.0));
  EXPECT_LT(sim.clock, sim.quitAfter + 0.01);
}

TEST(HostClock, FollowsTheMonotonicClockAndResynchronisesAfterAStall) {
  using Clock = live::HostClock::Clock;
  live::HostClock clock;
  const Clock::time_point t0 = Clock::now();
  EXPECT_DOUBLE_EQ(clock.Lead(MsToClocks(1000), t0), 0) << "starts where the machine is";
  EXPECT_NEAR(clock.Lead(MsToClocks(1100), t0), 0.1, 1e-3);
  EXPECT_NEAR(clock.Lead(MsToClocks(1100), t0 + std::chrono::milliseconds(60)), 0.04, 1e-3);
  // Five seconds lost: no lead, and the clock now counts from here.
  EXPECT_DOUBLE_EQ(clock.Lead(MsToClocks(1200), t0 + std::chrono::seconds(5)), 0);
  EXPECT_NEAR(clock.Lead(MsToClocks(1250), t0 + std::chrono::seconds(5)), 0.05, 1e-3);
}

}  // namespace

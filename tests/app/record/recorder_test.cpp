#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "show/scene_cues.h"
#include "support/files.h"
#include "support/rgb_png.h"
#include "support/run.h"
#include "support/test_data.h"

namespace {

namespace fs = std::filesystem;

using support::ReadText;

std::vector<std::vector<std::string>> ReadTsv(const fs::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ReadText(p));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream fs(line);
    for (std::string f; std::getline(fs, f, '\t');) fields.push_back(f);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

using Image = support::RgbPicture;

// One recording of the test data file, shared by the tests below.
struct Recording {
  support::TempFolder folder;
  fs::path dir = folder.path();
  int exitCode = -1;
  std::string out, err;  // what it wrote on the terminal
  // env: variables to set for the recorder, as the shell takes them before a command.
  Recording(const std::string& name, const std::string& options, bool withData = true, int orders = 12,
            const std::string& env = "")
      : folder("record-test-" + name) {
    std::string command = env + " " + DUBLA_RECORD + " --out " + (dir / "out").string() + " " + options;
    if (withData) {
      support::WriteBytes(dir / "test.dat", support::DataFile(orders));
      command += " --data " + (dir / "test.dat").string();
    }
    const support::Outcome run = support::Run("cd " + dir.string() + " && " + command);
    exitCode = run.code;
    out = run.out;
    err = run.err;
  }
  fs::path Out() const { return dir / "out"; }
  std::vector<fs::path> Frames() const {
    std::vector<fs::path> frames;
    if (!fs::exists(Out() / "frames")) return frames;
    for (const auto& e : fs::directory_iterator(Out() / "frames")) frames.push_back(e.path());
    std::sort(frames.begin(), frames.end());
    return frames;
  }
};

double FrameMs(const fs::path& frame) { return std::stod(frame.stem().string()); }

uint8_t Expand6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

std::vector<std::vector<std::string>> Events(const std::vector<std::vector<std::string>>& timeline,
                                             const std::string& event) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : timeline)
    if (row.size() > 1 && row[1] == event) rows.push_back(row);
  return rows;
}

TEST(Recorder, RecordsConsoleTimelineAndChangedFrames) {
  const Recording r("full", "--frames changed");
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::string console = ReadText(r.Out() / "console.txt");
  EXPECT_EQ(console.rfind("\n                                VAROITUS!\n", 0), 0u);
  EXPECT_NE(console.find("ym. \n    Paniikin"), std::string::npos);
  EXPECT_NE(console.find("täydelliset kredut:\n"), std::string::npos);
  EXPECT_NE(console.find("Corel Draw 4.0  \n"), std::string::npos);
  EXPECT_EQ(r.out, console);  // echoed to the terminal as it came

  const auto timeline = ReadTsv(r.Out() / "timeline.tsv");
  ASSERT_GE(timeline.size(), 4u);
  EXPECT_EQ(timeline[0], (std::vector<std::string>{"time_ms", "event", "order", "row", "detail"}));
  EXPECT_EQ(timeline[1], (std::vector<std::string>{"0.000", "mode", "0", "0", "03h"}));
  EXPECT_EQ(timeline[2][0], "10000.000");
  EXPECT_EQ(timeline[2][1], "mode");
  EXPECT_EQ(timeline[2][4], "13h");
  EXPECT_EQ(timeline.back()[1], "exit");
  EXPECT_EQ(timeline.back()[4], "0");
  for (const auto& row : timeline) EXPECT_EQ(row.size(), 5u);

  const auto steps = Events(timeline, "step");
  ASSERT_EQ(steps.size(), size_t(dubla::SceneStepCount));
  for (int n = 1; n <= dubla::SceneStepCount; ++n) EXPECT_EQ(steps[n - 1][4], std::to_string(n));
  const auto& plasma = steps[size_t(dubla::SceneStep::Plasma) - 1];
  const dubla::SongPosition plasmaStart = dubla::CueOf(dubla::SceneStep::Plasma).at;
  EXPECT_EQ(plasma[2] + ":" + plasma[3], std::to_string(plasmaStart.order) + ":" + std::to_string(plasmaStart.row));
  const auto rows = Events(timeline, "row");
  ASSERT_GT(rows.size(), 700u);
  EXPECT_EQ(rows.back()[2] + ":" + rows.back()[3], "11:28");  // the music stopped there
  EXPECT_EQ(Events(timeline, "mode").size(), 5u);             // 03h, 13h, around the plasma 03h and 13h, 03h

  const auto frames = r.Frames();
  ASSERT_GE(frames.size(), 20u);
  EXPECT_EQ(frames.front().filename(), "000000014.png");  // the first scan-out, the warning
  const Image first = support::ReadRgbPng(frames.front());
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 400);
  EXPECT_GE(FrameMs(frames.back()), std::stod(timeline.back()[0]) - 15);  // the credits, as the run ended

  // Graphics at ten seconds. The mode set falls while the beam runs, so that
  // frame shows the warning's title above the beam and the cleared screen,
  // all one colour, below it; once the opening has drawn, its piece of
  // picture 2 in picture 0's colours.
  const auto graphics =
      std::find_if(frames.begin(), frames.end(), [](const fs::path& f) { return FrameMs(f) >= 10000; });
  ASSERT_NE(graphics, frames.end());
  EXPECT_LT(FrameMs(*graphics), 10015);
  const Image torn = support::ReadRgbPng(*graphics);
  EXPECT_TRUE(std::any_of(torn.rgb.begin() + 16 * 640 * 3, torn.rgb.begin() + 32 * 640 * 3, [](uint8_t c) {
    return c != 0;
  })) << "the title's line";
  for (size_t i = 392 * 640 * 3; i < torn.rgb.size(); ++i) ASSERT_EQ(torn.rgb[i], torn.rgb[i % 3 + 392 * 640 * 3]) << i;
  const double drawn = std::stod(steps[2][0]);
  const auto afterOpening =
      std::find_if(frames.begin(), frames.end(), [&](const fs::path& f) { return FrameMs(f) > drawn; });
  ASSERT_NE(afterOpening, frames.end());
  const Image opening = support::ReadRgbPng(*afterOpening);
  int checked = 0;
  for (int y = 0; y <= 100; y += 7)
    for (int x = 0; x <= 284; x += 11) {
      const uint8_t p = support::PicturePixel(2, x, y);
      if (p == 255 || (p >= 6 && p <= 13) || p == 0) continue;  // keyed, or set by the opening
      const uint8_t* dot = &opening.rgb[((50 + y) * 2 * 640 + (10 + x) * 2) * 3];
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dot[c], Expand6(support::PalettePick(0, p * 3 + c))) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 300);

  // The card's sound, 16-bit stereo at its own rate (44100 Hz with 14 voices), as long as the run.
  const std::string wav = ReadText(r.Out() / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  const auto u16 = [&](size_t at) { return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(u16(22), 2u);
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_NEAR(double(wav.size() - 44) / 4 / 44100, std::stod(timeline.back()[0]) / 1000, 0.05);
}

// A recording without the video asked for is no recording: refused before
// the output folder is made, naming the package that brings ffmpeg.
TEST(Recorder, VideoWithoutFfmpegOnPathIsRefusedBeforeAnythingIsMade) {
  const std::string emptyPath = (fs::temp_directory_path() / "dubla-no-programs-here").string();
  const Recording r("no-ffmpeg", "--video", true, 12, "PATH=" + emptyPath);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "dubla-record: --video needs ffmpeg on PATH (Debian package ffmpeg); nothing recorded\n");
  EXPECT_FALSE(fs::exists(r.Out()));
}

TEST(Recorder, VideoWithTheSoundMuxedInWhereFfmpegIsFound) {
  if (support::Run("command -v ffmpeg && command -v ffprobe").code != 0) GTEST_SKIP() << "no ffmpeg on PATH";
  const Recording r("video", "--frames none --video --max-seconds 3");
  EXPECT_EQ(r.exitCode, 124);
  const std::string streams =
      support::Run("ffprobe -v error -show_entries stream=codec_name,width,height -of compact " +
                   (r.Out() / "show.mp4").string())
          .out;
  EXPECT_NE(streams.find("codec_name=h264|width=640|height=400"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
  EXPECT_FALSE(fs::exists(r.Out() / "video-only.mp4"));
}

TEST(Recorder, AModuleWithoutTheCuesRunsIntoTheTimeLimit) {
  const Recording r("nocue", "--frames none --max-seconds 90", true, 8);  // never reaches order 8
  EXPECT_EQ(r.exitCode, 124);
  EXPECT_NE(r.err.find("time limit of 90 s"), std::string::npos);
  const auto timeline = ReadTsv(r.Out() / "timeline.tsv");
  EXPECT_EQ(Events(timeline, "step").back()[4], "22");  // still in the plasma
  const auto rows = Events(timeline, "row");
  ASSERT_FALSE(rows.empty());
  EXPECT_GT(std::stod(rows.back()[0]), 89000);  // the music played on to the end
  EXPECT_EQ(timeline.back()[1], "exit");
  EXPECT_EQ(timeline.back()[4], "124");
}

TEST(Recorder, NoFramesAndBadOptions) {
  const Recording none("none", "--frames none --no-card");
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(none.Frames().empty());
  EXPECT_TRUE(fs::exists(none.Out() / "timeline.tsv"));
  EXPECT_FALSE(fs::exists(none.Out() / "audio.wav"));  // no card, no sound

  const Recording small("heap", "--frames none --heap-limit 150000");  // room for two frame buffers
  EXPECT_EQ(small.exitCode, 203);
  EXPECT_NE(small.err.find("Runtime error 203"), std::string::npos);

  const Recording bad("bad", "--frames some");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("none, changed or all"), std::string::npos);
  const Recording missing("missing", "--data no-such.dat", false);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("--data no-such.dat: no such file"), std::string::npos);
  EXPECT_FALSE(fs::exists(missing.Out())) << "nothing is made for a bad --data";
}

// An earlier recording is never mixed with a new one: refused, or with
// --force replaced file for file; what else is in the folder stays, a
// picture of the user's own among the frames too.
TEST(Recorder, AnEarlierRecordingIsRefusedOrWithForceReplaced) {
  const support::TempFolder folder("record-test-reuse");
  const fs::path& dir = folder.path();
  support::WriteBytes(dir / "test.dat", support::DataFile(12));
  for (const char* out : {"first", "out"}) {
    fs::create_directories(dir / out / "frames");
    std::ofstream(dir / out / "frames" / "cover.png") << "the user's own picture";
  }
  std::ofstream(dir / "out" / "frames" / "999999999.png") << "\x89PNG\r\n\x1a\n an old frame";
  std::ofstream(dir / "out" / "notes.txt") << "the user's own";
  std::string err;
  const auto record = [&](const std::string& options, const std::string& out = "out") {
    const support::Outcome run =
        support::Run("cd " + dir.string() + " && " + DUBLA_RECORD + " --data test.dat --out " + out + " " + options);
    err = run.err;
    return run.code;
  };
  EXPECT_EQ(record("--frames none", "first"), 0) << "the user's picture is no earlier recording: " << err;
  EXPECT_EQ(ReadText(dir / "first" / "frames" / "cover.png"), "the user's own picture");
  EXPECT_EQ(record(""), 2);
  EXPECT_NE(err.find("earlier recording (frames/999999999.png); --force replaces it"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(dir / "out" / "frames" / "999999999.png"));
  EXPECT_FALSE(fs::exists(dir / "out" / "timeline.tsv"));

  EXPECT_EQ(record("--force"), 0);
  EXPECT_FALSE(fs::exists(dir / "out" / "frames" / "999999999.png")) << "the old frame is gone";
  EXPECT_EQ(ReadText(dir / "out" / "frames" / "cover.png"), "the user's own picture");
  EXPECT_TRUE(fs::exists(dir / "out" / "timeline.tsv"));
  EXPECT_EQ(ReadText(dir / "out" / "notes.txt"), "the user's own");
  EXPECT_EQ(record("--frames none"), 2) << "a finished recording is refused the same way";
}

}  // namespace

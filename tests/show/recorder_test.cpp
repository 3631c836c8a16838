#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_data.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Image ReadPng(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = int(image.width);
  out.height = int(image.height);
  return out;
}

// One recording of the test data file, shared by the tests below.
struct Recording {
  fs::path dir;
  int exitCode = -1;
  Recording(const std::string& name, const std::string& options, bool withData = true) {
    dir = fs::temp_directory_path() / ("dubla-record-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string command = std::string(DUBLA_RECORD) + " --out " + (dir / "out").string() + " " + options;
    if (withData) {
      const std::vector<uint8_t> data = showtest::DataFile();
      std::ofstream(dir / "test.dat", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
      command += " --data " + (dir / "test.dat").string();
    }
    command = "cd " + dir.string() + " && " + command + " >" + (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
    const int status = std::system(command.c_str());
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Recording() { fs::remove_all(dir); }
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

TEST(Recorder, RecordsConsoleTimelineAndChangedFrames) {
  const Recording r("full", "--frames changed");
  ASSERT_EQ(r.exitCode, 0) << ReadText(r.dir / "stderr");

  const std::string console = ReadText(r.Out() / "console.txt");
  EXPECT_EQ(console.rfind("\n                                VAROITUS!\n", 0), 0u);
  EXPECT_NE(console.find("ym. \n    Paniikin"), std::string::npos);
  EXPECT_NE(console.find("täydelliset kredut:\n"), std::string::npos);
  EXPECT_NE(console.find("Corel Draw 4.0  \n"), std::string::npos);
  EXPECT_EQ(ReadText(r.dir / "stdout"), console);  // echoed to the terminal as it came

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

  const auto frames = r.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front().filename(), "000000014.png");  // the first scan-out, the warning
  const Image first = ReadPng(frames.front());
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 400);
  EXPECT_GE(FrameMs(frames.back()), std::stod(timeline.back()[0]) - 15);  // the credits, as the run ended
}

TEST(Recorder, NoFramesAndBadOptions) {
  const Recording none("none", "--frames none --no-card");
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(none.Frames().empty());
  EXPECT_TRUE(fs::exists(none.Out() / "timeline.tsv"));

  const Recording bad("bad", "--frames some");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(ReadText(bad.dir / "stderr").find("none, changed or all"), std::string::npos);
  const Recording missing("missing", "--data no-such.dat", false);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(ReadText(missing.dir / "stderr").find("cannot read no-such.dat"), std::string::npos);
}

}  // namespace

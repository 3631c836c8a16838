// Real modules (tools/fetch-corpus) rendered to WAV in one run of
// dubla-play (at a low rate, to spare the disk): each file as long as
// --info says the song is, and below full scale; and on several threads
// the same files and lines as on one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/corpus.h"
#include "support/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using support::Quoted;

// Seconds of sound in a 16-bit stereo WAV with a 44-byte header.
double WavSeconds(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  uint8_t header[44] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const uint32_t rate = uint32_t(header[24] | header[25] << 8 | header[26] << 16 | uint32_t(header[27]) << 24);
  return rate == 0 ? -1 : double(fs::file_size(wav) - 44) / 4 / rate;
}

// The share of a 16-bit WAV's samples at full scale.
double FullScaleShare(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  size_t full = 0, n = 0;
  for (int16_t v; in.read(reinterpret_cast<char*>(&v), sizeof v); ++n) full += v == 32767 || v == -32768;
  return n == 0 ? 0 : double(full) / double(n);
}

// As long as the rule says, and, with the default level and limiter, loud
// modules do not reach full scale (many clip on the card itself).
TEST(CorpusRender, EveryWavIsAsLongAsTheSongLengthRuleAndHeldBelowFullScale) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "hours of sound take too long under the sanitizers; their soak stage plays the corpus";
#endif
  std::string folder;
  if (!support::FetchCorpus(folder)) GTEST_SKIP() << "corpus not available: " << folder;

  const support::TempFolder links("corpus"), out("corpus-wav");
  std::string files;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".mod" && ext != ".s3m")) continue;
    // Two packages may hold files of one name: give each its own.
    const fs::path link =
        links / (entry.path().parent_path().filename().string() + "-" + entry.path().filename().string());
    fs::create_symlink(entry.path(), link);
    files.append(" ").append(Quoted(link));
    ++count;
  }
  ASSERT_GT(count, 40);

  const std::string json = support::Run(std::string(DUBLA_PLAY) + " --info --json" + files).out;
  // One job after another, then several at once into the same folder.
  const std::string render = std::string(DUBLA_PLAY) + " --rate 8000 --wav " + Quoted(out.path()) + "/" + files;
  const std::string serialLines = support::Run(render + " --jobs 1").err;
  const fs::path serial = out.path().string() + "-serial";
  fs::rename(out.path(), serial);
  EXPECT_EQ(support::Run(render + " --jobs 4").err, serialLines);

  std::istringstream lines(json);
  int rendered = 0;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    const fs::path input = j["file"].get<std::string>();
    const fs::path wav = out / (input.filename().string() + ".wav");
    SCOPED_TRACE(input.filename().string());
    if (j.contains("error")) {
      EXPECT_FALSE(fs::exists(wav));
      continue;
    }
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_NEAR(WavSeconds(wav), j["length_seconds"].get<double>(), 0.01);
    EXPECT_LE(FullScaleShare(wav), 1e-4);
    EXPECT_EQ(support::ReadText(wav.string()), support::ReadText((serial / wav.filename()).string()));
    ++rendered;
  }
  // One file of the corpus is an XM with a .mod name.
  EXPECT_EQ(rendered, count - 1);
  fs::remove_all(serial);
}

}  // namespace

// Real modules from Debian game packages (fetched by tools/fetch-corpus),
// each checked against a reading of its header made here, apart from the loaders.
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/files.h"
#include "support/load_fixture.h"

namespace dubla::testing {
namespace {

namespace fs = std::filesystem;

struct ExpectedSample {
  uint32_t length = 0, loopStart = 0, loopEnd = 0;
  bool looped = false;
  uint32_t data = 0;  // file offset of the sample data
};

struct Expected {
  uint16_t status = LoadOk;
  uint16_t format = 0, channels = 0, songLength = 0, patternCount = 0, instruments = 0;
  std::vector<uint8_t> orders;
  std::vector<ExpectedSample> samples;  // records 1, 2, ...
};

uint32_t Be16(const Bytes& b, size_t at) { return uint32_t(b[at] << 8 | b[at + 1]); }
uint32_t Le16(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

Expected ReadMod(const Bytes& b) {
  Expected e;
  e.format = FormatMod;
  const std::string tag(b.begin() + 1080, b.begin() + 1084);
  bool old = false;
  if (tag == "M.K." || tag == "M!K!")
    e.channels = 4;
  else if (tag.substr(1) == "CHN" && std::isdigit(uint8_t(tag[0])))
    e.channels = uint16_t(tag[0] - '0');
  else if (tag.substr(2) == "CH" && std::isdigit(uint8_t(tag[0])) && std::isdigit(uint8_t(tag[1])))
    e.channels = uint16_t(std::stoi(tag.substr(0, 2)));
  else
    old = true, e.channels = 4;
  e.instruments = old ? 15 : 31;
  const size_t orders = old ? 472 : 952;
  e.songLength = b[orders - 2];
  e.orders.assign(b.begin() + long(orders), b.begin() + long(orders) + 128);
  e.patternCount = uint16_t(*std::max_element(e.orders.begin(), e.orders.end()) + 1);
  if (e.patternCount > 128) e.status = LoadBadFile;
  uint32_t data = (old ? 600 : 1084) + e.patternCount * e.channels * 256u;
  for (int i = 0; i < e.instruments; ++i) {
    const size_t h = 20 + 30 * size_t(i);
    ExpectedSample s{.length = 2 * Be16(b, h + 22), .data = data};
    const uint32_t start = 2 * Be16(b, h + 26), length = 2 * Be16(b, h + 28);
    if (length > 2 && start < s.length) s = {s.length, start, std::min(start + length, s.length), true, data};
    e.samples.push_back(s);
    data += s.length;
  }
  return e;
}

Expected ReadS3m(const Bytes& b) {
  Expected e;
  e.format = FormatS3m;
  const uint32_t ordNum = Le16(b, 32), insNum = Le16(b, 34);
  e.orders.assign(b.begin() + 96, b.begin() + 96 + std::min<long>(ordNum, 256));
  e.songLength = 1;
  for (size_t k = 1; k < e.orders.size(); ++k)
    if (e.orders[k] == 255) {
      e.songLength = uint16_t(k);
      break;
    }
  e.patternCount = 1;
  for (size_t k = 0; k < e.songLength && k < e.orders.size(); ++k)
    if (e.orders[k] < 128) e.patternCount = std::max<uint16_t>(e.patternCount, uint16_t(e.orders[k] + 1));
  for (int c = 0; c < 32; ++c)
    if (b[64 + size_t(c)] < 16) e.channels = uint16_t(c + 1);
  e.channels = std::max<uint16_t>(e.channels, 1);
  e.instruments = uint16_t(std::min<uint32_t>(insNum, 99));
  for (uint32_t i = 0; i < e.instruments; ++i) {
    const size_t h = Le16(b, 96 + ordNum + 2 * i) * size_t(16);
    ExpectedSample s;
    if (b[h] == 1) {
      s = {Le32(b, h + 16), Le32(b, h + 20), Le32(b, h + 24), (b[h + 31] & 1) || b[h + 36],
           (uint32_t(b[h + 13]) << 16 | Le16(b, h + 14)) * 16};
      if (s.loopStart == s.loopEnd) s.looped = false;
      if (s.looped) s.loopEnd = std::min(s.loopEnd, s.length);
      if (s.loopStart >= s.loopEnd) s.looped = false;
    }
    e.samples.push_back(s);
  }
  return e;
}

TEST(CorpusTest, EveryModuleOfTheSevenPackagesLoadsAsItsHeaderSays) {
  std::string folder;
  if (!support::FetchCorpus(folder)) GTEST_SKIP() << "corpus not available: " << folder;
  std::map<std::string, int> perPackage;
  for (const fs::path& path : support::CorpusFiles(folder)) {
    const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
    SCOPED_TRACE(name);
    const Bytes file = support::ReadBytes(path);
    ASSERT_GE(file.size(), 1084u);
    const Expected e = std::equal(file.begin() + 44, file.begin() + 48, "SCRM") ? ReadS3m(file) : ReadMod(file);

    System s;
    PrepareForLoad(s);
    Load(s, file);
    ++perPackage[path.parent_path().filename().string()];
    ASSERT_EQ(s.load.LoadStatus, e.status);
    if (e.status != LoadOk) continue;
    EXPECT_EQ(s.player.ModuleLoaded, 1);
    EXPECT_EQ(s.song.SongFormat, e.format);
    EXPECT_EQ(s.song.SongChannels, e.channels);
    EXPECT_GE(s.song.UsedChannels, 1);
    EXPECT_LE(s.song.UsedChannels, s.song.SongChannels);
    EXPECT_EQ(s.song.SongLength, e.songLength);
    EXPECT_TRUE(std::equal(e.orders.begin(), e.orders.end(), s.song.OrderList.begin()));
    EXPECT_EQ(s.song.PatternCount, e.patternCount);
    for (uint16_t p = 0; p < e.patternCount; ++p) EXPECT_NE(s.load.store.PatternAddress(s, p), nullptr);
    ASSERT_EQ(s.song.InstrumentCount, e.instruments);
    for (size_t i = 0; i < e.samples.size(); ++i) {
      const SampleInfo& r = s.song.SampleInfo[i + 1];
      const ExpectedSample& x = e.samples[i];
      EXPECT_EQ(r.length, x.length) << "sample " << i + 1;
      EXPECT_EQ(r.looped != 0, x.looped) << "sample " << i + 1;
      if (x.looped) {
        EXPECT_EQ(r.loopStart, x.loopStart) << "sample " << i + 1;
        EXPECT_EQ(r.loopEnd, x.loopEnd) << "sample " << i + 1;
      }
      // First and last byte in card memory, where no loop fix-up replaced them.
      const uint8_t bias = e.format == FormatS3m ? 0x80 : 0;
      for (uint32_t k : {0u, x.length - 1}) {
        if (x.length == 0 || (x.looped && k >= x.loopEnd && k <= x.loopEnd + 1)) continue;
        EXPECT_EQ(GusPeek(s, s.gus.SampleAddress[i + 1] + k), uint8_t(file[x.data + k] - bias))
            << "sample " << i + 1 << " byte " << k;
      }
    }
  }
  EXPECT_EQ(perPackage.size(), 7u) << "every package holds modules";
}

}  // namespace
}  // namespace dubla::testing

// Small MOD and S3M files made in memory, laid out as the formats store them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace dubla::testing {

using Bytes = std::vector<uint8_t>;

// Recognisable sample data: byte k of sample i.
inline uint8_t SampleByte(int sample, uint32_t k) { return uint8_t(sample * 37 + k * 3); }

// Writes in place without a bounds check, so `b` must already reach past `at + 1`. The MOD builder
// stores its words high byte first: 0x1234 becomes 12 34.
inline void PutBe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
inline void PutLe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// The low word goes first, so 0x12345678 is stored as 78 56 34 12.
inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
  PutLe16(b, at, uint16_t(v));
  PutLe16(b, at + 2, uint16_t(v >> 16));
}

// Lengths and loop points count words of two bytes: the sample data of a record with lengthWords
// 32 takes 64 bytes.
struct ModSample {
  uint16_t lengthWords = 0;
  uint8_t fineTune = 0;
  uint8_t volume = 64;
  uint16_t loopStartWords = 0;
  uint16_t loopLengthWords = 0;
  std::string name = "sample";
};

struct ModFile {
  std::string tag = "M.K.";  // empty: the 15-instrument layout, which has no tag
  int channels = 4;          // cells per row written into the pattern data
  uint8_t songLength = 1;
  std::vector<uint8_t> orders = {0};
  std::vector<ModSample> samples;                                     // samples 1, 2, ...
  std::map<std::tuple<int, int, int>, std::array<uint8_t, 4>> cells;  // (pattern, row, channel)

  Bytes Build() const {
    const bool old = tag.empty();
    // The order table follows the 20-byte title, the 30-byte sample records and two more bytes: 20
    // + 15 * 30 + 2 = 472, or 20 + 31 * 30 + 2 = 952. It has 128 entries, so patterns start at 600
    // without a tag, and at 1080 + 4 = 1084 with one.
    const size_t orderAt = old ? 472 : 952;
    const size_t patternsAt = old ? 600 : 1084;
    const size_t patternBytes = size_t(channels) * 256;
    int patterns = 1;
    // The highest order decides how many patterns the file holds: orders {0, 3} give four. The
    // count stays within 1 to 128, so an order of 255 still gives 128.
    for (uint8_t o : orders) patterns = std::max(patterns, std::min(o + 1, 128));
    // Zero filling pads short names and leaves cells that are not set empty. Sample data is
    // appended later.
    Bytes b(patternsAt + patterns * patternBytes, 0);
    std::memcpy(b.data(), "test song", 9);
    for (size_t i = 0; i < samples.size(); ++i) {
      const ModSample& m = samples[i];
      const size_t at = 20 + 30 * i;
      std::memcpy(b.data() + at, m.name.data(), std::min<size_t>(m.name.size(), 22));
      PutBe16(b, at + 22, m.lengthWords);
      b[at + 24] = m.fineTune;
      b[at + 25] = m.volume;
      PutBe16(b, at + 26, m.loopStartWords);
      PutBe16(b, at + 28, m.loopLengthWords);
    }
    b[orderAt - 2] = songLength;
    std::copy(orders.begin(), orders.end(), b.data() + orderAt);
    // Four bytes are copied whatever the tag's size, so a tag that is not empty needs at least
    // four characters.
    if (!old) std::memcpy(b.data() + 1080, tag.data(), 4);
    for (const auto& [where, bytes] : cells) {
      // With 4 channels, pattern 1, row 2, channel 3 lies 1 * 1024 + (2 * 4 + 3) * 4 = 1068 bytes
      // into the pattern data. The pattern must be below the count taken from the orders, or the
      // write lands outside the pattern area.
      const auto [pattern, row, channel] = where;
      std::copy(bytes.begin(), bytes.end(),
                b.data() + patternsAt + pattern * patternBytes + size_t(row * channels + channel) * 4);
    }
    // Sample data follows the last pattern in sample order with no gaps, so a reader finds a
    // sample by adding up the lengths before it.
    for (size_t i = 0; i < samples.size(); ++i)
      for (uint32_t k = 0; k < 2u * samples[i].lengthWords; ++k) b.push_back(SampleByte(int(i + 1), k));
    return b;
  }
};

// Unlike ModSample, length and loop points count bytes here.
struct S3mInstrument {
  uint8_t kind = 1;
  uint32_t length = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  uint8_t volume = 64;
  uint8_t flags = 0;
  uint8_t reserved36 = 0;  // becomes `looped` unless the loop rule says otherwise
  uint32_t c4Speed = 8363;
  std::string name = "instrument";
};

// Packed pattern data: entries and row ends.
struct Packed {
  Bytes bytes;
  // Byte by byte: GCC 12 at -O3 takes a range inserted into the empty
  // vector for a write past its end (-Wstringop-overflow, a false positive).
  Packed& Entry(std::initializer_list<uint8_t> entry) {
    for (const uint8_t b : entry) bytes.push_back(b);
    return *this;
  }
  // A zero byte ends a row, so EndRows(64) alone makes an empty pattern of 64 rows.
  Packed& EndRows(int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(0);
    return *this;
  }
};

struct S3mFile {
  std::vector<uint8_t> orders = {0, 255};
  std::array<uint8_t, 32> channelSettings = [] {
    std::array<uint8_t, 32> c{};
    c.fill(255);
    // The first four channels go left, right, left, right; 255 leaves the other 28 unused.
    c[0] = 0, c[1] = 8, c[2] = 1, c[3] = 9;
    return c;
  }();
  uint8_t speed = 6;
  uint8_t tempo = 125;
  std::optional<std::array<uint8_t, 32>> pans;  // a pan table follows the parapointers
  std::vector<S3mInstrument> instruments;
  std::vector<std::optional<Bytes>> patterns = {Packed{}.EndRows(64).bytes};  // nullopt: parapointer 0
  std::map<int, uint16_t> lengthWords;  // pattern -> stored length, when not the data's size

  // Rounds up to a multiple of 16, because parapointers count units of 16 bytes: 98 becomes 112,
  // and 112 stays.
  static size_t Align(size_t n) { return (n + 15) & ~size_t(15); }

  Bytes Build() const {
    const size_t ordNum = orders.size(), insNum = instruments.size(), patNum = patterns.size();
    // The tables follow the 96-byte header without gaps. Two orders, one instrument and one
    // pattern put the instrument pointers at 98, the pattern pointers at 100 and the pan table at
    // 102.
    const size_t insAt = 96 + ordNum, patAt = insAt + 2 * insNum, panAt = patAt + 2 * patNum;
    Bytes b(Align(panAt + (pans ? 32 : 0)), 0);
    std::memcpy(b.data(), "test song", 9);
    b[28] = 0x1A;
    b[29] = 16;
    PutLe16(b, 32, uint16_t(ordNum));
    PutLe16(b, 34, uint16_t(insNum));
    PutLe16(b, 36, uint16_t(patNum));
    std::memcpy(b.data() + 44, "SCRM", 4);
    b[48] = 64;
    b[49] = speed;
    b[50] = tempo;
    b[51] = 0xB0;
    b[53] = pans ? 252 : 0;
    std::copy(channelSettings.begin(), channelSettings.end(), b.data() + 64);
    std::copy(orders.begin(), orders.end(), b.data() + 96);
    if (pans) std::copy(pans->begin(), pans->end(), b.data() + panAt);

    // Instrument headers get their space now but are filled in last, because a sample's position
    // is known only once the patterns are in place.
    std::vector<size_t> headerAt;
    for (size_t i = 0; i < insNum; ++i) {
      headerAt.push_back(b.size());
      PutLe16(b, insAt + 2 * i, uint16_t(b.size() / 16));
      b.resize(b.size() + 80, 0);
    }
    for (size_t p = 0; p < patNum; ++p) {
      // The pointer keeps the zero from the initial fill, and the pattern takes no space.
      if (!patterns[p]) continue;
      const size_t at = b.size();
      PutLe16(b, patAt + 2 * p, uint16_t(at / 16));
      const Bytes& data = *patterns[p];
      b.resize(Align(at + 2 + data.size()), 0);
      // The stored length leaves out its own two bytes. An entry in lengthWords changes just that
      // field; the data is still written whole.
      const auto stored = lengthWords.find(int(p));
      PutLe16(b, at, stored != lengthWords.end() ? stored->second : uint16_t(data.size()));
      std::copy(data.begin(), data.end(), b.data() + at + 2);
    }
    for (size_t i = 0; i < insNum; ++i) {
      const S3mInstrument& m = instruments[i];
      const size_t h = headerAt[i];
      const size_t data = b.size();
      b[h] = m.kind;
      // The sample's parapointer is split, high byte first and then the low word: data at 0x123450
      // is paragraph 0x12345, stored as 0x01 and 0x2345.
      b[h + 13] = uint8_t(data / 16 >> 16);
      PutLe16(b, h + 14, uint16_t(data / 16));
      PutLe32(b, h + 16, m.length);
      PutLe32(b, h + 20, m.loopStart);
      PutLe32(b, h + 24, m.loopEnd);
      b[h + 28] = m.volume;
      b[h + 31] = m.flags;
      PutLe32(b, h + 32, m.c4Speed);
      b[h + 36] = m.reserved36;
      std::memcpy(b.data() + h + 48, m.name.data(), std::min<size_t>(m.name.size(), 28));
      std::memcpy(b.data() + h + 76, "SCRS", 4);
      for (uint32_t k = 0; k < m.length; ++k) b.push_back(SampleByte(int(i + 1), k));
      b.resize(Align(b.size()), 0);
    }
    if (b.size() < 500) b.resize(500, 0);
    return b;
  }
};

}  // namespace dubla::testing

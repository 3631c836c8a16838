// A small 4-channel "M.K." module built in memory: one looped square-wave
// sample and the rows a test gives it.
#pragma once

#include <cstdint>
#include <vector>

namespace dubla::test {

struct ModNote {
  int row;
  int channel;
  uint16_t period;  // Amiga period, 0 for none
  uint8_t sample;
  uint8_t effect;
  uint8_t param;
};

inline std::vector<uint8_t> MakeMod(const std::vector<ModNote>& notes, int patterns = 1, uint8_t volume = 64) {
  constexpr int SampleWords = 128;
  std::vector<uint8_t> f(20, 0);
  for (int i = 0; i < 31; ++i) {
    uint8_t header[30] = {};
    if (i == 0) {
      header[22] = SampleWords >> 8;
      header[23] = SampleWords & 0xFF;
      header[25] = volume;
      header[28] = SampleWords >> 8;  // loop the whole sample
      header[29] = SampleWords & 0xFF;
    } else {
      header[29] = 1;  // loop length 1 word: no loop
    }
    f.insert(f.end(), header, header + 30);
  }
  f.push_back(uint8_t(patterns));
  f.push_back(127);
  for (int i = 0; i < 128; ++i) f.push_back(uint8_t(i < patterns ? i : 0));
  for (char c : {'M', '.', 'K', '.'}) f.push_back(uint8_t(c));
  const size_t patternStart = f.size();
  f.resize(patternStart + size_t(patterns) * 1024, 0);
  for (const ModNote& n : notes) {
    uint8_t* cell = &f[patternStart + size_t(n.row) * 16 + size_t(n.channel) * 4];
    cell[0] = uint8_t((n.sample & 0xF0) | (n.period >> 8));
    cell[1] = uint8_t(n.period & 0xFF);
    cell[2] = uint8_t((n.sample & 0x0F) << 4 | n.effect);
    cell[3] = n.param;
  }
  for (int i = 0; i < SampleWords * 2; ++i) f.push_back(uint8_t((i / 16) % 2 ? 0x60 : 0xA0));
  return f;
}

}  // namespace dubla::test

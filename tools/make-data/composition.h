// The piece: twelve 64-row patterns written for the show's scenes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace makedata {

inline constexpr int Rows = 64;
inline constexpr int Channels = 10;
inline constexpr int Orders = 12;
inline constexpr uint8_t Speed = 6;
inline constexpr uint8_t Tempo = 125;

// One S3M cell; 255 / 0 mean "nothing" as in the file.
struct Cell {
  uint8_t note = 255;
  uint8_t instrument = 0;
  uint8_t volume = 255;
  uint8_t command = 0;  // S3M letter number, 0 none
  uint8_t param = 0;
  bool operator==(const Cell&) const = default;
};

using Pattern = std::array<std::array<Cell, Channels>, Rows>;

struct Song {
  std::vector<Pattern> patterns;         // distinct patterns
  std::vector<uint8_t> orders;           // pattern number per order
  std::array<uint8_t, Channels> pans{};  // 0 left .. 15 right
};

Song Compose();

}  // namespace makedata

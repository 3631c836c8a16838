// The layout of a data file: the module region, then three picture records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datafile {

inline constexpr size_t ModuleRegion = 15847;
inline constexpr size_t LeadIn = 10;
inline constexpr size_t PaletteSize = 768;
inline constexpr size_t PixelCount = 64000;
inline constexpr size_t RecordSize = LeadIn + PaletteSize + PixelCount;
inline constexpr size_t PictureCount = 3;
inline constexpr size_t FileSize = ModuleRegion + PictureCount * RecordSize;

struct Picture {
  std::array<uint8_t, PaletteSize> palette{};  // 6-bit levels
  std::array<uint8_t, PixelCount> pixels{};
};
using Pictures = std::array<Picture, PictureCount>;

// The whole file; false with a reason when the module does not fit.
bool Build(const std::vector<uint8_t>& module, const Pictures& pictures, std::vector<uint8_t>& file,
           std::string& error);

// Splits a file into its module (without the padding) and pictures.
bool Split(const std::vector<uint8_t>& file, std::vector<uint8_t>& module, Pictures& pictures, std::string& error);

// How much of a module region the module itself takes: as far as its headers
// reach, and never less than its last non-zero byte.
size_t ModuleLength(const std::vector<uint8_t>& region);

bool IsS3m(const std::vector<uint8_t>& module);

}  // namespace datafile

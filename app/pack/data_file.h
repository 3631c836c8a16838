// A data file built from a module and three pictures, and taken apart again
// (the layout is show/data_file_layout.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "show/data_file_layout.h"

namespace datafile {

struct Picture {
  std::array<uint8_t, dubla::PicturePaletteSize> palette{};  // 6-bit levels
  std::array<uint8_t, dubla::PicturePixelCount> pixels{};
};
using Pictures = std::array<Picture, dubla::PictureCount>;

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

// 320x200 pictures as PNG files: palette-indexed out, indexed or true colour in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct Image {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<uint8_t> palette;  // 8-bit RGB triples of an indexed image
  std::vector<uint8_t> pixels;   // indices, or RGBA quads
};

// False, with a reason, when the file is missing or not a PNG libpng can read.
bool ReadPng(const std::string& path, Image& image, std::string& error);

// An 8-bit indexed PNG with a 256-entry palette given in 6-bit levels.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height, const uint8_t* palette6,
                     std::string& error);

}  // namespace pack

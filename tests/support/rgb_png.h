// A PNG file read as 8-bit RGB, for tests that compare pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace support {

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows of R G B
};

// An empty picture when the file cannot be read.
inline RgbPicture ReadRgbPng(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbPicture p;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return {};
  p.width = int(image.width);
  p.height = int(image.height);
  return p;
}

}  // namespace support

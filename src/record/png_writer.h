// PNG files of rendered frames (libpng): the VGA's 640x400 scan-outs, marked
// (pHYs) to be shown at 4:3 as the monitor showed them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace record {

// Writes 8-bit RGB pixels, rows top first. False, with a reason, on failure.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string& error);
// Writes one byte a pixel, each an index into 256 RGB colours: a third of the
// data to compress.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const std::array<uint8_t, 768>& palette, int width,
                     int height, std::string& error);

}  // namespace record

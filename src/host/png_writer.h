// PNG files of rendered frames (libpng).
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Writes 8-bit RGB pixels, rows top first. False, with a reason, on failure.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string& error);

}  // namespace host

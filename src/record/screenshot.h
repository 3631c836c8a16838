// Screenshots of the emulated screen: PNG files in a folder, numbered
// dubla-001.png, dubla-002.png, ... , never replacing a file already there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace record {

// Writes the 640x400 RGB picture as the first free dubla-NNN.png in `dir`.
// Returns the file's name, or empty with the reason in `error`.
std::string SaveScreenshot(const std::filesystem::path& dir, const std::vector<uint8_t>& rgb, std::string& error);

}  // namespace record

// The data file committed in data/, as the show finds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

std::string SourcePath(const std::string& relative);
const std::vector<uint8_t>& CommittedFile();

}  // namespace support

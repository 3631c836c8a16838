// Writes the song and its instruments as a ScreamTracker 3 module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "composition.h"
#include "instruments.h"

namespace makedata {

std::vector<uint8_t> WriteS3m(const std::string& title, const Song& song, const std::vector<Instrument>& instruments);

}  // namespace makedata

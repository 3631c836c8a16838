// The whole data file as the generator writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace makedata {

// False, with a reason, if the module outgrew its region.
bool MakeDataFile(std::vector<uint8_t>& file, std::string& error);

// The module alone.
std::vector<uint8_t> MakeModule();

}  // namespace makedata

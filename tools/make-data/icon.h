// The programs' icon: the show's sunset in a rounded square (the night sky
// turning to sunset, the striped sun going down into the sea, the banana
// moon), kept as one list of shapes that is both written out as SVG and
// filled into pictures of any size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace makedata {

// The sizes the desktop's icon theme takes pictures in.
inline constexpr int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

std::string IconSvg();

// size x size pixels of 8-bit R, G, B and alpha (not premultiplied).
std::vector<uint8_t> DrawIcon(int size);

}  // namespace makedata

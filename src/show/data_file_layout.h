// The layout of the show's data file: the module fills the front, three
// picture records follow it at fixed offsets. The show reads the file,
// dubla-pack and the generator write it, and the web page and its test take
// the module's size from the build (the wasm module and the native programs
// say it).
#pragma once

#include <cstdint>
#include <string_view>

namespace dubla {

inline constexpr std::string_view DataFileName = "dubla.dat";

// Bytes 0 to 15846: the module, padded with zeros.
inline constexpr uint32_t ModuleRegionSize = 15847;

// A picture record: a lead-in nothing reads, the palette (256 entries of
// 6-bit levels) and 320 x 200 pixels.
inline constexpr uint32_t PictureLeadInSize = 10;
inline constexpr uint32_t PicturePaletteSize = 768;
inline constexpr uint32_t PicturePixelCount = 64000;
inline constexpr uint32_t PictureRecordSize = PictureLeadInSize + PicturePaletteSize + PicturePixelCount;
inline constexpr uint32_t PictureCount = 3;

inline constexpr uint32_t PictureAreaOffset = ModuleRegionSize;
inline constexpr uint32_t DataFileSize = PictureAreaOffset + PictureCount * PictureRecordSize;

}  // namespace dubla

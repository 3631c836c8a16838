// The picture archive behind the module in the data file, the three frame
// buffers, the video-mode switches and the drawing primitives.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "show/data_file_layout.h"

namespace dubla {

struct System;

// A frame buffer holds one picture's pixels.
inline constexpr uint32_t FrameBufferSize = PicturePixelCount;
inline constexpr uint8_t TransparentColor = 255;

struct ShowState {
  std::array<uint8_t*, 3> FrameBuffers{};
  std::array<uint8_t, PicturePaletteSize> PicturePalette{};
  File pictureFile;
  std::array<uint8_t, 256> SineTable{};
};

void LoadPicture(System& s, std::string_view name, int32_t index);
// Pictures 2 and 1 into buffers 1 and 2, then picture 0, whose palette stays in force.
void LoadPictures(System& s);
void CopyRect(System& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy, const uint8_t* source);
void CopyRectKeyed(System& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy, uint16_t key,
                   const uint8_t* source);
void PutPixel(System& s, int16_t x, int16_t y, uint8_t colour);
void SetGraphicsMode(System& s);
void SetTextMode(System& s);

}  // namespace dubla

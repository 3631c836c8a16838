// The picture archive behind the module in the data file, the three frame
// buffers, the video-mode switches and the drawing primitives.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace dubla {

struct System;

inline constexpr uint32_t PictureAreaOffset = 15847;
inline constexpr uint32_t PictureRecordSize = 64778;  // 10 + 768 + 64000
inline constexpr uint32_t FrameBufferSize = 64000;
inline constexpr uint8_t TransparentColor = 255;
inline constexpr std::string_view DataFileName = "dubla.dat";

struct ShowState {
  std::array<uint8_t*, 3> FrameBuffers{};
  std::array<uint8_t, 768> PicturePalette{};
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

#include "show/pictures.h"

#include <cstring>

#include "hardware/vga.h"
#include "show/palette.h"
#include "system.h"

namespace dubla {

namespace {
constexpr int ScreenWidth = 320;
constexpr int RightEdge = 319;
constexpr int BottomEdge = 199;

// Clips the source rectangle so that its destination ends at the screen's
// right and bottom edges. There is no clip at the left or top.
void ClipToScreen(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2, int16_t dx, int16_t dy) {
  if (dx + (x2 - x1) > RightEdge) x2 = int16_t(RightEdge - dx + x1);
  if (dy + (y2 - y1) > BottomEdge) y2 = int16_t(BottomEdge - dy + y1);
}
}  // namespace

void LoadPicture(System& s, std::string_view name, int32_t index) {
  Platform& p = s.platform;
  File& f = s.show.pictureFile;
  // 32-bit arithmetic as on the PC; an index far out lands past the file's end.
  const uint32_t offset = PictureAreaOffset + uint32_t(index) * PictureRecordSize + PictureLeadInSize;
  p.FileOpen(f, name, IoCheck::Unchecked);
  p.FileSeek(f, offset, IoCheck::Unchecked);
  p.FileRead(f, s.show.PicturePalette.data(), uint32_t(s.show.PicturePalette.size()), IoCheck::Unchecked);
  p.FileRead(f, s.show.FrameBuffers[0], FrameBufferSize, IoCheck::Unchecked);
  p.FileClose(f, IoCheck::Unchecked);
  UploadPalette(s, s.show.PicturePalette);
}

void LoadPictures(System& s) {
  auto& buffers = s.show.FrameBuffers;
  LoadPicture(s, DataFileName, 2);
  std::memcpy(buffers[1], buffers[0], FrameBufferSize);
  LoadPicture(s, DataFileName, 1);
  std::memcpy(buffers[2], buffers[0], FrameBufferSize);
  LoadPicture(s, DataFileName, 0);
}

void CopyRect(System& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy,
              const uint8_t* source) {
  ClipToScreen(x1, y1, x2, y2, dx, dy);
  // An empty rectangle would make the row length negative.
  if (x2 < x1 || y2 < y1) return;
  const uint32_t width = uint32_t(x2 - x1 + 1);
  for (int k = 0; k <= y2 - y1; ++k)
    s.platform.VideoWrite(uint16_t((dy + k) * ScreenWidth + dx), source + (y1 + k) * ScreenWidth + x1, width);
}

void CopyRectKeyed(System& s, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy, uint16_t key,
                   const uint8_t* source) {
  ClipToScreen(x1, y1, x2, y2, dx, dy);
  if (y2 < y1) return;
  for (int r = 0; r <= y2 - y1; ++r)
    for (int c = 0; c <= x2 - x1; ++c) {
      const uint8_t p = source[(y1 + r) * ScreenWidth + x1 + c];
      if (p != key) PutPixel(s, int16_t(dx + c), int16_t(dy + r), p);
    }
}

// The offset wraps inside the 64 KB video segment as on the PC.
void PutPixel(System& s, int16_t x, int16_t y, uint8_t colour) {
  s.platform.VideoWriteByte(uint16_t(y * ScreenWidth + x), colour);
}

void SetGraphicsMode(System& s) {
  s.platform.SetVideoMode(vga::GraphicsMode);
  if (s.events.mode) s.events.mode(vga::GraphicsMode);
}

void SetTextMode(System& s) {
  s.platform.SetVideoMode(vga::TextMode);
  if (s.events.mode) s.events.mode(vga::TextMode);
}

}  // namespace dubla

#include "show/scene.h"

#include "player/sequencer.h"
#include "show/palette.h"
#include "show/pictures.h"
#include "show/plasma.h"
#include "system.h"

namespace dubla {

namespace {

constexpr uint8_t RowBit1 = 2;
constexpr uint8_t MarchEndRow = 52;
constexpr int16_t MarchY = 10;

void Step(System& s, int n) {
  if (s.events.step) s.events.step(n);
}

}  // namespace

void WaitOrder(System& s, uint8_t order) {
  while (ReadSongOrder(s) != order) {
  }
}

void WaitRow(System& s, uint8_t row) {
  while (ReadSongRow(s) != row) {
  }
}

void WaitRowNot(System& s, uint8_t row) {
  while (ReadSongRow(s) == row) {
  }
}

void WaitRowPulse(System& s) {
  while (!(ReadSongRow(s) & RowBit1)) {
  }
  while (ReadSongRow(s) & RowBit1) {
  }
}

void SpriteMarch(System& s, const uint8_t* source, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  for (;;) {
    while (ReadSongRow(s) & RowBit1) {
    }
    const uint8_t row = ReadSongRow(s);
    CopyRectKeyed(s, x1, y1, x2, y2, int16_t(row * 5 + 10), MarchY, TransparentColor, source);
    if (ReadSongRow(s) == MarchEndRow) return;
    while (!(ReadSongRow(s) & RowBit1)) {
    }
    if (ReadSongRow(s) == MarchEndRow) return;
  }
}

void SceneScript(System& s) {
  uint8_t* const* b = s.show.FrameBuffers.data();
  constexpr uint16_t Key = TransparentColor;

  // Opening: a piece of picture 2 on dark violet, greys lit and dimmed.
  Step(s, 1);
  SetDacColor(s, 0, 5, 0, 10);
  SetDacRange(s, 6, 13, 0, 0, 0);
  SetDacColor(s, 255, 5, 0, 10);
  Step(s, 2);
  CopyRectKeyed(s, 0, 0, 284, 100, 10, 50, Key, b[1]);
  Step(s, 3);
  RevealGreys(s);
  Step(s, 4);
  SetDacRange(s, 6, 13, 63, 63, 63);
  WaitOrder(s, 1);
  Step(s, 5);
  DimGreys(s);
  Step(s, 6);
  SetDacRange(s, 6, 13, 0, 0, 0);

  // Halves of picture 2, each drawn twice.
  WaitOrder(s, 2);
  Step(s, 7);
  CopyRect(s, 248, 100, 319, 199, 10, 50, b[1]);
  WaitRow(s, 32);
  Step(s, 8);
  CopyRect(s, 158, 100, 248, 199, 80, 50, b[1]);
  WaitRow(s, 0);
  Step(s, 9);
  CopyRect(s, 248, 100, 319, 199, 160, 50, b[1]);
  WaitRow(s, 32);
  Step(s, 10);
  CopyRect(s, 158, 100, 248, 199, 230, 50, b[1]);

  WaitRow(s, 0);
  Step(s, 11);
  CopyRect(s, 0, 0, 319, 199, 0, 0, b[0]);

  // First march, two pieces, the flash, the backdrop again.
  WaitRowNot(s, 0);
  WaitRow(s, 0);
  Step(s, 12);
  SpriteMarch(s, b[1], 284, 0, 319, 100);
  Step(s, 13);
  CopyRectKeyed(s, 0, 100, 20, 132, 50, 110, Key, b[1]);
  WaitRow(s, 56);
  Step(s, 14);
  CopyRectKeyed(s, 20, 100, 169, 132, 50, 110, Key, b[1]);
  WaitRow(s, 60);
  Step(s, 15);
  FillPalette(s, 63, 63, 63);
  FlashIn(s);
  Step(s, 16);
  CopyRect(s, 0, 0, 319, 199, 0, 0, b[0]);

  // Second march, two pieces, the flash, a cleared screen.
  WaitRow(s, 0);
  Step(s, 17);
  SpriteMarch(s, b[2], 268, 42, 300, 148);
  Step(s, 18);
  CopyRectKeyed(s, 149, 132, 169, 199, 50, 110, Key, b[1]);
  WaitRow(s, 56);
  Step(s, 19);
  CopyRectKeyed(s, 0, 132, 149, 199, 50, 110, Key, b[1]);
  WaitRow(s, 60);
  Step(s, 20);
  FillPalette(s, 63, 63, 63);
  FlashIn(s);
  Step(s, 21);
  s.platform.VideoFill(0, 0, FrameBufferSize);

  // The plasma, its fade, and the screen set up afresh.
  WaitRow(s, 0);
  WaitRowNot(s, 0);
  Step(s, 22);
  RunPlasma(s);
  Step(s, 23);
  FadeToBlack(s);
  Step(s, 24);
  SetTextMode(s);
  SetGraphicsMode(s);
  UploadPalette(s, s.show.PicturePalette);

  // Last scene: the backdrop and thirteen pieces of picture 1.
  WaitRow(s, 0);
  Step(s, 25);
  CopyRect(s, 0, 0, 319, 199, 0, 0, b[0]);
  CopyRectKeyed(s, 221, 156, 312, 199, 30, 0, Key, b[2]);
  WaitRow(s, 16);
  Step(s, 26);
  CopyRectKeyed(s, 1, 0, 65, 36, 150, 5, Key, b[2]);
  WaitRow(s, 32);
  Step(s, 27);
  CopyRectKeyed(s, 89, 35, 189, 70, 80, 35, Key, b[2]);
  WaitRow(s, 48);
  Step(s, 28);
  CopyRectKeyed(s, 262, 0, 319, 33, 210, 40, Key, b[2]);
  WaitRow(s, 0);
  Step(s, 29);
  CopyRectKeyed(s, 1, 120, 130, 155, 10, 63, Key, b[2]);
  WaitRow(s, 16);
  Step(s, 30);
  CopyRectKeyed(s, 199, 0, 262, 38, 170, 70, Key, b[2]);
  WaitRow(s, 32);
  Step(s, 31);
  CopyRectKeyed(s, 1, 81, 133, 119, 0, 100, Key, b[2]);
  WaitRow(s, 40);
  Step(s, 32);
  CopyRectKeyed(s, 1, 154, 124, 184, 130, 170, Key, b[2]);
  WaitRowPulse(s);
  Step(s, 33);
  CopyRectKeyed(s, 69, 0, 197, 31, 190, 145, Key, b[2]);
  WaitRowPulse(s);
  Step(s, 34);
  CopyRectKeyed(s, 132, 115, 256, 153, 150, 105, Key, b[2]);
  WaitRowPulse(s);
  Step(s, 35);
  CopyRectKeyed(s, 125, 153, 222, 199, 0, 130, Key, b[2]);
  WaitRowPulse(s);
  Step(s, 36);
  CopyRectKeyed(s, 138, 72, 242, 112, 93, 138, Key, b[2]);
  WaitRowPulse(s);
  Step(s, 37);
  CopyRectKeyed(s, 10, 34, 81, 81, 30, 150, Key, b[2]);

  // Closing fade; the music stops once row 28 has come.
  WaitRow(s, 0);
  Step(s, 38);
  FadeToBlack(s);
  WaitRow(s, 28);
  Step(s, 39);
}

}  // namespace dubla

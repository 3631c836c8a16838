#include "show/scene.h"

#include "player/sequencer.h"
#include "show/palette.h"
#include "show/pictures.h"
#include "show/plasma.h"
#include "system.h"

namespace dubla {

namespace {

// The song position as the script reads it: afresh at every test, each read
// letting the machine run on.
struct LiveSong {
  System& s;
  uint8_t Order() const { return ReadSongOrder(s); }
  uint8_t Row() const { return ReadSongRow(s); }
  template <typename Test>
  void WaitWhile(Test test) {
    while (test(*this)) {
    }
  }
};

void WaitOn(System& s, Wait kind, uint8_t value) {
  LiveSong song{s};
  WaitForCue(song, Cue{kind, value, {}});
}

// Waits for the step's cue, then tells whoever watches that the step begins.
void Await(System& s, SceneStep step) {
  LiveSong song{s};
  WaitForCue(song, CueOf(step));
  if (s.events.step) s.events.step(int(step));
}

void DrawPiece(System& s, const Piece& p, const uint8_t* source) {
  CopyRectKeyed(s, p.x1, p.y1, p.x2, p.y2, p.dx, p.dy, TransparentColor, source);
}

}  // namespace

void WaitOrder(System& s, uint8_t order) { WaitOn(s, Wait::Order, order); }
void WaitRow(System& s, uint8_t row) { WaitOn(s, Wait::Row, row); }
void WaitRowNot(System& s, uint8_t row) {
  LiveSong song{s};
  song.WaitWhile([row](LiveSong& g) { return g.Row() == row; });
}
void WaitRowPulse(System& s) { WaitOn(s, Wait::RowPulse, 0); }

void SpriteMarch(System& s, const uint8_t* source, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  LiveSong song{s};
  March(song, [&](uint8_t row) { CopyRectKeyed(s, x1, y1, x2, y2, MarchX(row), MarchY, TransparentColor, source); });
}

namespace {

void MarchAndFlash(System& s, const MarchScene& m) {
  const auto& b = s.show.FrameBuffers;
  Await(s, m.march);
  SpriteMarch(s, b[size_t(m.spriteBuffer)], m.x1, m.y1, m.x2, m.y2);
  for (int i = 0; i < 2; ++i) {
    Await(s, StepAfter(m.march, 1 + i));
    DrawPiece(s, m.pieces[size_t(i)], b[1]);
  }
  Await(s, StepAfter(m.march, 3));
  FillPalette(s, 63, 63, 63);
  FlashIn(s);
}

}  // namespace

void SceneScript(System& s) {
  uint8_t* const* b = s.show.FrameBuffers.data();
  constexpr uint16_t Key = TransparentColor;

  // Opening: a piece of picture 2 on dark violet, greys lit and dimmed.
  Await(s, SceneStep::VioletGround);
  SetDacColor(s, 0, 5, 0, 10);
  SetDacRange(s, 6, 13, 0, 0, 0);
  SetDacColor(s, 255, 5, 0, 10);
  Await(s, SceneStep::FirstPiece);
  CopyRectKeyed(s, 0, 0, 284, 100, 10, 50, Key, b[1]);
  Await(s, SceneStep::RevealGreys);
  RevealGreys(s);
  Await(s, SceneStep::GreysLit);
  SetDacRange(s, 6, 13, 63, 63, 63);
  Await(s, SceneStep::DimGreys);
  DimGreys(s);
  Await(s, SceneStep::GreysDark);
  SetDacRange(s, 6, 13, 0, 0, 0);

  // Halves of picture 2, each drawn twice.
  Await(s, SceneStep::LeftHalf);
  CopyRect(s, 248, 100, 319, 199, 10, 50, b[1]);
  Await(s, SceneStep::RightHalf);
  CopyRect(s, 158, 100, 248, 199, 80, 50, b[1]);
  Await(s, SceneStep::LeftHalfAgain);
  CopyRect(s, 248, 100, 319, 199, 160, 50, b[1]);
  Await(s, SceneStep::RightHalfAgain);
  CopyRect(s, 158, 100, 248, 199, 230, 50, b[1]);

  Await(s, SceneStep::Backdrop);
  CopyRect(s, 0, 0, 319, 199, 0, 0, b[0]);

  // First march, two pieces, the flash, the backdrop again.
  MarchAndFlash(s, MarchScenes[0]);
  Await(s, SceneStep::BackdropAgain);
  CopyRect(s, 0, 0, 319, 199, 0, 0, b[0]);

  // Second march, two pieces, the flash, a cleared screen.
  MarchAndFlash(s, MarchScenes[1]);
  Await(s, SceneStep::ClearScreen);
  s.platform.VideoFill(0, 0, FrameBufferSize);

  // The plasma, its fade, and the screen set up afresh.
  Await(s, SceneStep::Plasma);
  RunPlasma(s);
  Await(s, SceneStep::PlasmaFade);
  FadeToBlack(s);
  Await(s, SceneStep::ScreenAfresh);
  SetTextMode(s);
  SetGraphicsMode(s);
  UploadPalette(s, s.show.PicturePalette);

  // Last scene: the backdrop and thirteen pieces of picture 1.
  Await(s, SceneStep::LastScene);
  CopyRect(s, 0, 0, 319, 199, 0, 0, b[0]);
  for (size_t i = 0; i < LastScenePieces.size(); ++i) {
    if (i > 0) Await(s, LastScenePieceStep(int(i)));
    DrawPiece(s, LastScenePieces[i], b[2]);
  }

  // Closing fade; the music stops once the last cue has come.
  Await(s, SceneStep::ClosingFade);
  FadeToBlack(s);
  Await(s, SceneStep::End);
}

}  // namespace dubla

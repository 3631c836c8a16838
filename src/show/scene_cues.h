// The scene script's steps by name and the one table of their cues: what
// each step waits for, and where the show's own song releases it. The script
// waits on this table; the tests and the music's generator read it, so the
// pictures, the checks and the music agree on every cue. Also the march and
// the last scene's pieces, which the script draws and the tests redraw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dubla {

enum class SceneStep : uint8_t {
  VioletGround = 1,  // colour 0 and 255 dark violet, the greys black
  FirstPiece,        // a piece of picture 2
  RevealGreys,
  GreysLit,
  DimGreys,
  GreysDark,
  LeftHalf,  // halves of picture 2, each drawn twice
  RightHalf,
  LeftHalfAgain,
  RightHalfAgain,
  Backdrop,
  FirstMarch,
  FirstMarchPiece,
  FirstMarchOtherPiece,
  FirstFlash,
  BackdropAgain,
  SecondMarch,
  SecondMarchPiece,
  SecondMarchOtherPiece,
  SecondFlash,
  ClearScreen,
  Plasma,
  PlasmaFade,
  ScreenAfresh,
  LastScene,  // the backdrop and the first of the last scene's 13 pieces; one step a piece after it
  ClosingFade = LastScene + 13,
  End,
};
inline constexpr int SceneStepCount = int(SceneStep::End);

// The step that draws piece i (0 to 12) of the last scene.
constexpr SceneStep LastScenePieceStep(int i) { return SceneStep(int(SceneStep::LastScene) + i); }

enum class Wait : uint8_t {
  None,        // follows the step before at once
  Order,       // until SongOrder is `value`
  Row,         // until SongRow is `value`
  NextRow,     // while SongRow is `value`, then until it is again: the same row a pattern on
  RowAfter,    // until SongRow is `value`, then while it is: the row after it
  RowPulse,    // until bit 1 of SongRow is set, then until it is clear
  MarchEnd,    // no wait of its own: the march before it ended at MarchEndRow
  PlasmaExit,  // no wait of its own: the plasma before it saw its exit position, `at`
};

struct SongPosition {
  uint8_t order, row;
  bool operator==(const SongPosition&) const = default;
};

struct Cue {
  Wait wait;
  uint8_t value;    // the order or row waited for
  SongPosition at;  // where the show's song, playing its rows one by one, releases the step (not for Wait::None)
};

// By step, from step 1.
inline constexpr std::array<Cue, SceneStepCount> SceneCues = {{
    {Wait::None, 0, {0, 0}},       {Wait::None, 0, {0, 0}},        {Wait::None, 0, {0, 0}},
    {Wait::None, 0, {0, 0}},       {Wait::Order, 1, {1, 0}},       {Wait::None, 0, {0, 0}},
    {Wait::Order, 2, {2, 0}},      {Wait::Row, 32, {2, 32}},       {Wait::Row, 0, {3, 0}},
    {Wait::Row, 32, {3, 32}},      {Wait::Row, 0, {4, 0}},         {Wait::NextRow, 0, {5, 0}},
    {Wait::MarchEnd, 0, {5, 52}},  {Wait::Row, 56, {5, 56}},       {Wait::Row, 60, {5, 60}},
    {Wait::None, 0, {0, 0}},       {Wait::Row, 0, {6, 0}},         {Wait::MarchEnd, 0, {6, 52}},
    {Wait::Row, 56, {6, 56}},      {Wait::Row, 60, {6, 60}},       {Wait::None, 0, {0, 0}},
    {Wait::RowAfter, 0, {7, 1}},   {Wait::PlasmaExit, 0, {8, 48}}, {Wait::None, 0, {0, 0}},
    {Wait::Row, 0, {9, 0}},        {Wait::Row, 16, {9, 16}},       {Wait::Row, 32, {9, 32}},
    {Wait::Row, 48, {9, 48}},      {Wait::Row, 0, {10, 0}},        {Wait::Row, 16, {10, 16}},
    {Wait::Row, 32, {10, 32}},     {Wait::Row, 40, {10, 40}},      {Wait::RowPulse, 0, {10, 44}},
    {Wait::RowPulse, 0, {10, 48}}, {Wait::RowPulse, 0, {10, 52}},  {Wait::RowPulse, 0, {10, 56}},
    {Wait::RowPulse, 0, {10, 60}}, {Wait::Row, 0, {11, 0}},        {Wait::Row, 28, {11, 28}},
}};

constexpr const Cue& CueOf(SceneStep step) { return SceneCues[size_t(step) - 1]; }

// Bit 1 of the row: the pulse and the march step on it, every fourth row.
inline constexpr uint8_t RowBit1 = 2;
inline constexpr auto RowBit1Set = [](auto& song) { return (song.Row() & RowBit1) != 0; };
inline constexpr auto RowBit1Clear = [](auto& song) { return !(song.Row() & RowBit1); };

// The march draws its sprite at y = 10, 5 pixels right for every row, on
// rows 0, 4, ... (bit 1 clear), and ends after the drawing at row 52.
inline constexpr uint8_t MarchEndRow = 52;
inline constexpr int16_t MarchY = 10;
constexpr int16_t MarchX(uint8_t row) { return int16_t(row * 5 + 10); }

// How the script follows the song, on anything that reads a song position
// afresh at every test (Order(), Row()) and waits while a test holds
// (WaitWhile(test)): the running song, or a recording of its positions.
template <typename Song>
void WaitForCue(Song& song, const Cue& cue) {
  const uint8_t v = cue.value;
  const auto rowIs = [v](Song& g) { return g.Row() == v; };
  const auto rowIsNot = [v](Song& g) { return g.Row() != v; };
  switch (cue.wait) {
    case Wait::Order:
      return song.WaitWhile([v](Song& g) { return g.Order() != v; });
    case Wait::Row:
      return song.WaitWhile(rowIsNot);
    case Wait::NextRow:
      song.WaitWhile(rowIs);
      return song.WaitWhile(rowIsNot);
    case Wait::RowAfter:
      song.WaitWhile(rowIsNot);
      return song.WaitWhile(rowIs);
    case Wait::RowPulse:
      song.WaitWhile(RowBit1Clear);
      return song.WaitWhile(RowBit1Set);
    case Wait::None:
    case Wait::MarchEnd:
    case Wait::PlasmaExit:
      return;
  }
}

// The march: draw(row) at every fourth row, until a drawing happens at
// MarchEndRow. Should row 52 pass unseen it goes on into the next pattern.
template <typename Song, typename Draw>
void March(Song& song, Draw draw) {
  for (;;) {
    song.WaitWhile(RowBit1Set);
    draw(song.Row());
    if (song.Row() == MarchEndRow) return;
    song.WaitWhile(RowBit1Clear);
    if (song.Row() == MarchEndRow) return;
  }
}

// A piece of a picture: the source rectangle, corners inclusive, and where it goes.
struct Piece {
  int16_t x1, y1, x2, y2, dx, dy;
};

// A march scene: the sprite marched from a frame buffer, then two keyed
// pieces of picture 2 (frame buffer 1), each on its step, then a flash.
struct MarchScene {
  SceneStep march;  // the pieces and the flash follow on the next three steps
  int spriteBuffer;
  int16_t x1, y1, x2, y2;  // the sprite, corners inclusive
  std::array<Piece, 2> pieces;
};
inline constexpr std::array<MarchScene, 2> MarchScenes = {{
    {SceneStep::FirstMarch, 1, 284, 0, 319, 100, {{{0, 100, 20, 132, 50, 110}, {20, 100, 169, 132, 50, 110}}}},
    {SceneStep::SecondMarch, 2, 268, 42, 300, 148, {{{149, 132, 169, 199, 50, 110}, {0, 132, 149, 199, 50, 110}}}},
}};
constexpr SceneStep StepAfter(SceneStep step, int n) { return SceneStep(int(step) + n); }

// The last scene's 13 pieces of picture 1, one a step; step 32's is clipped to y2 = 183.
inline constexpr std::array<Piece, 13> LastScenePieces = {{
    {221, 156, 312, 199, 30, 0},
    {1, 0, 65, 36, 150, 5},
    {89, 35, 189, 70, 80, 35},
    {262, 0, 319, 33, 210, 40},
    {1, 120, 130, 155, 10, 63},
    {199, 0, 262, 38, 170, 70},
    {1, 81, 133, 119, 0, 100},
    {1, 154, 124, 184, 130, 170},
    {69, 0, 197, 31, 190, 145},
    {132, 115, 256, 153, 150, 105},
    {125, 153, 222, 199, 0, 130},
    {138, 72, 242, 112, 93, 138},
    {10, 34, 81, 81, 30, 150},
}};

}  // namespace dubla

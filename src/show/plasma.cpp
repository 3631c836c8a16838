#include "show/plasma.h"

#include <cmath>
#include <numbers>

#include "hardware/vga.h"
#include "player/sequencer.h"
#include "show/scene_cues.h"
#include "system.h"

namespace dubla {

namespace {

constexpr int Cells = 160;
constexpr int Rows = 100;
constexpr int RowBytes = 320;
// The plasma runs until the position that releases the fade after it.
constexpr SongPosition Exit = CueOf(SceneStep::PlasmaFade).at;
// Only p's start is fixed (its first frame uses 256); q and r start anywhere.
constexpr uint16_t StartP = 255;
constexpr uint16_t StartQ = 0;
constexpr uint16_t StartR = 0;

void LoadPlasmaPalette(System& s, const SineTableBytes& sine) {
  AnnouncePalette(s, "PlasmaPalette");
  s.platform.Out8(vga::DacWriteIndexPort, 0);
  for (int i = 0; i < 256; ++i) {
    s.platform.Out8(vga::DacDataPort, sine[i]);
    s.platform.Out8(vga::DacDataPort, sine[255 - i]);
    s.platform.Out8(vga::DacDataPort, uint8_t(sine[i] >> 1));
  }
  SetDacColor(s, 0, 0, 0, 0);
  SetDacColor(s, 1, 0, 0, 63);
  SetDacColor(s, 2, 0, 0, 63);
  SetDacColor(s, 3, 0, 0, 63);
}

// Every row of 320 bytes shown on four scan lines: 100 rows fill the screen.
void SetFourLineRows(System& s) {
  s.platform.Out8(vga::CrtcIndexPort, vga::CrtcMaximumScanLine);
  const uint8_t v = s.platform.In8(vga::CrtcDataPort);
  s.platform.Out8(vga::CrtcDataPort, uint8_t((v & ~vga::MaximumScanLineMask) + 3));
}

}  // namespace

SineTableBytes BuildSineTable() {
  SineTableBytes table{};
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::lround(std::sin(i * std::numbers::pi / 128 - 5) * 31 + 32));
  return table;
}

Palette PlasmaPalette(const SineTableBytes& sine) {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = sine[i];
    p[i * 3 + 1] = sine[255 - i];
    p[i * 3 + 2] = uint8_t(sine[i] >> 1);
  }
  constexpr uint8_t First[4][3] = {{0, 0, 0}, {0, 0, 63}, {0, 0, 63}, {0, 0, 63}};
  for (int e = 0; e < 4; ++e)
    for (int c = 0; c < 3; ++c) p[e * 3 + c] = First[e][c];
  return p;
}

// A cell is the sum of a column term and a row term:
//   sine[d + 4k] + sine[2c + 3k]  +  sine[b + 2j] + sine[a + 9j]   (mod 256 indices)
// so a frame is 160 + 100 look-ups and one add per byte.
void ComputePlasmaFrame(uint8_t* rows, const SineTableBytes& sine, uint16_t p, uint16_t q, uint16_t r) {
  const uint8_t a = uint8_t(4 * sine[uint8_t(6 * p)]);
  const uint8_t b = uint8_t(4 * sine[uint8_t(q)]);
  const uint8_t c = uint8_t(4 * sine[uint8_t(p + r)]);
  const uint8_t d = uint8_t(4 * sine[uint8_t(q - r)]);
  uint8_t columns[RowBytes];
  for (int k = 0; k < Cells; ++k)
    columns[2 * k] = columns[2 * k + 1] = uint8_t(sine[uint8_t(d + 4 * k)] + sine[uint8_t(2 * c + 3 * k)]);
  for (int j = 0; j < Rows; ++j) {
    const uint8_t rowTerm = uint8_t(sine[uint8_t(b + 2 * j)] + sine[uint8_t(a + 9 * j)]);
    uint8_t* out = rows + j * RowBytes;
    for (int x = 0; x < RowBytes; ++x) out[x] = uint8_t(columns[x] + rowTerm);
  }
}

// Computed first, written after: the cost is the writes', a row at a time.
void DrawPlasmaFrame(System& s, const SineTableBytes& sine, uint16_t p, uint16_t q, uint16_t r) {
  std::array<uint8_t, PlasmaFrameBytes> frame;
  ComputePlasmaFrame(frame.data(), sine, p, q, r);
  s.platform.VideoWrite(0, frame.data(), PlasmaFrameBytes);
}

void RunPlasma(System& s) {
  s.show.SineTable = BuildSineTable();
  const SineTableBytes& sine = s.show.SineTable;
  LoadPlasmaPalette(s, sine);
  SetFourLineRows(s);
  uint16_t p = StartP, q = StartQ, r = StartR;
  for (;;) {
    p = uint16_t(p + 1);
    q = uint16_t(q + 2);
    r = uint16_t(r + 3);
    DrawPlasmaFrame(s, sine, p, q, r);
    if (ReadSongRow(s) == Exit.row && ReadSongOrder(s) == Exit.order) return;
  }
}

}  // namespace dubla

#include "composition.h"

#include <algorithm>

#include "instruments.h"
#include "show/scene_cues.h"

namespace makedata {
namespace {

using dubla::CueOf;
using dubla::SceneStep;

// The rows the scene script waits for, where the music puts its hits.
constexpr int CueRow(SceneStep step) { return CueOf(step).at.row; }

enum Channel { ChKick, ChSnare, ChHat, ChCrash, ChBass, ChLead, ChArp, ChPadA, ChPadB, ChPadC };
constexpr std::array<uint8_t, Channels> Pans = {7, 8, 10, 5, 7, 6, 11, 2, 13, 9};

// S3M command letters used here.
constexpr uint8_t CmdVibrato = 8;  // H
constexpr uint8_t NoteCut = 254;

enum Semitone { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr uint8_t N(int octave, int semitone) { return static_cast<uint8_t>(octave * 16 + semitone); }
constexpr uint8_t Transpose(uint8_t note, int semitones) {
  const int s = (note & 15) + semitones;
  return N((note >> 4) + s / 12, s % 12);
}

struct Chord {
  uint8_t bass;
  std::array<uint8_t, 3> pad;
  std::array<uint8_t, 4> arp;  // low to high
};

constexpr Chord Am{N(2, A), {N(3, A), N(4, C), N(4, E)}, {N(4, A), N(5, C), N(5, E), N(5, A)}};
constexpr Chord Fmaj{N(2, F), {N(3, A), N(4, C), N(4, F)}, {N(4, A), N(5, C), N(5, F), N(5, A)}};
constexpr Chord Cmaj{N(2, C), {N(3, G), N(4, C), N(4, E)}, {N(4, G), N(5, C), N(5, E), N(5, G)}};
constexpr Chord Gmaj{N(2, G), {N(3, G), N(3, B), N(4, D)}, {N(4, G), N(4, B), N(5, D), N(5, G)}};
constexpr Chord Dm{N(2, D), {N(3, A), N(4, D), N(4, F)}, {N(4, A), N(5, D), N(5, F), N(5, A)}};
constexpr Chord Emaj{N(2, E), {N(3, Gs), N(3, B), N(4, E)}, {N(4, Gs), N(4, B), N(5, E), N(5, Gs)}};

using Progression = std::array<Chord, 4>;  // one chord per 16-row bar
constexpr Progression Main{Am, Fmaj, Cmaj, Gmaj};
constexpr Progression Rise{Fmaj, Gmaj, Am, Am};

struct Note {
  uint8_t row, note, length;
};

// Call: climbs to G over C, rests on D.
constexpr Note MelodyA[] = {{0, N(5, E), 6},  {6, N(5, D), 2},  {8, N(5, C), 4},  {12, N(5, D), 2},
                            {14, N(5, E), 2}, {16, N(5, F), 6}, {22, N(5, E), 2}, {24, N(5, C), 6},
                            {30, N(4, A), 2}, {32, N(4, G), 4}, {36, N(5, C), 4}, {40, N(5, E), 4},
                            {44, N(5, G), 4}, {48, N(5, D), 8}, {56, N(4, B), 4}, {60, N(5, D), 4}};
// Answer: starts high, comes home to E.
constexpr Note MelodyB[] = {{0, N(5, A), 8},  {8, N(5, G), 2},  {10, N(5, E), 2}, {12, N(5, D), 4}, {16, N(5, C), 4},
                            {20, N(5, D), 2}, {22, N(5, E), 2}, {24, N(5, F), 6}, {30, N(5, E), 2}, {32, N(5, E), 8},
                            {40, N(5, G), 2}, {42, N(5, E), 2}, {44, N(5, C), 4}, {48, N(5, D), 8}, {56, N(5, E), 8}};

class Writer {
 public:
  Pattern pattern{};

  void Play(int row, Channel ch, uint8_t note, uint8_t instrument, int volume = -1) {
    Cell& c = At(row, ch);
    c.note = note;
    c.instrument = instrument;
    c.volume = 255;
    if (volume >= 0 && volume != DefaultVolume(instrument)) c.volume = Mixed(std::min(volume, 64));
  }
  void Volume(int row, Channel ch, int volume) { At(row, ch).volume = Mixed(std::clamp(volume, 0, 64)); }
  // Silence by a volume ramp rather than a note cut: a cut stops the voice dead and clicks.
  void Cut(int row, Channel ch) { Volume(row, ch, 0); }
  void Command(int row, Channel ch, uint8_t command, uint8_t param) {
    Cell& c = At(row, ch);
    c.command = command;
    c.param = param;
  }
  // A real note cut, for the end: it stops the voice, where a level of 0 leaves it murmuring.
  void Stop(int row, Channel ch) {
    Cell& c = At(row, ch);
    c.note = NoteCut;
    c.instrument = 0;
  }
  void Clear(int row, Channel ch) { At(row, ch) = Cell{}; }
  bool Busy(int row, Channel ch) { return At(row, ch).note != 255; }

 private:
  Cell spill{};  // writes past the last row land here and are dropped

  Cell& At(int row, Channel ch) {
    if (row >= Rows) return spill = Cell{};
    return pattern[static_cast<size_t>(row)][static_cast<size_t>(ch)];
  }
};

// Drum bars, 16 rows each.
void FourOnTheFloor(Writer& w, int from, int to) {
  for (int r = from; r < to; ++r) {
    const int b = r % 16;
    if (b % 4 == 0) w.Play(r, ChKick, N(4, C), InsKick);
    if (b == 4 || b == 12) w.Play(r, ChSnare, N(4, C), InsSnare);
    if (b % 2 == 0)
      w.Play(r, ChHat, N(4, C), InsHat, b % 4 == 2 ? 40 : 18);
    else if (b == 7 || b == 15)
      w.Play(r, ChHat, N(4, C), InsHat, 12);
  }
}

void HalfTime(Writer& w, int from, int to) {
  for (int r = from; r < to; ++r) {
    const int b = r % 16;
    if (b == 0 || b == 10) w.Play(r, ChKick, N(4, C), InsKick);
    if (b == 8) w.Play(r, ChSnare, N(4, C), InsSnare);
    if (b % 2 == 0) w.Play(r, ChHat, N(4, C), InsHat, b % 4 == 0 ? 30 : 20);
  }
}

// Snare hits every `step` rows, rising from one volume to another.
void Roll(Writer& w, int from, int to, int step, int v0, int v1) {
  for (int r = from; r < to; r += step)
    w.Play(r, ChSnare, N(4, C), InsSnare, v0 + (v1 - v0) * (r - from) / std::max(1, to - from - 1));
}

void Hit(Writer& w, int row) {
  w.Play(row, ChCrash, N(4, C), InsCrash);
  w.Play(row, ChKick, N(4, C), InsKick);
}

void Pads(Writer& w, const Progression& p, int volume) {
  for (int bar = 0; bar < 4; ++bar)
    for (int i = 0; i < 3; ++i) w.Play(bar * 16, static_cast<Channel>(ChPadA + i), p[bar].pad[i], InsPad, volume);
}

// Short chord stabs, so they breathe with the groove.
void PadStabs(Writer& w, const Progression& p, int volume) {
  constexpr struct { uint8_t row, length; } stabs[] = {{0, 3}, {6, 2}, {10, 3}, {14, 2}};
  for (int bar = 0; bar < 4; ++bar)
    for (const auto& s : stabs)
      for (int i = 0; i < 3; ++i) {
        const Channel ch = static_cast<Channel>(ChPadA + i);
        w.Play(bar * 16 + s.row, ch, p[bar].pad[i], InsPad, s.row == 0 ? volume : volume - 8);
        w.Cut(bar * 16 + s.row + s.length, ch);
      }
}

struct BassStep {
  uint8_t row, interval;
  bool staccato;
};
// Root, octave and fifth in a syncopated line, and straight eighths that drive the plasma.
constexpr BassStep Syncopated[] = {{0, 0, false},  {3, 0, false},  {6, 12, true}, {8, 0, false},
                                   {10, 7, false}, {12, 12, true}, {14, 0, false}};
constexpr BassStep Driving[] = {{0, 0, false}, {2, 12, true}, {4, 0, false},   {6, 12, true},
                                {8, 0, false}, {10, 7, true}, {12, 12, false}, {14, 7, true}};

template <size_t Count>
void BassLine(Writer& w, const Progression& p, int volume, const BassStep (&line)[Count]) {
  for (int bar = 0; bar < 4; ++bar)
    for (const BassStep& n : line) {
      const int r = bar * 16 + n.row;
      w.Play(r, ChBass, Transpose(p[bar].bass, n.interval), InsBass, n.row == 0 ? volume : volume - 6);
      if (n.staccato) w.Cut(r + 1, ChBass);
    }
}

void BassGroove(Writer& w, const Progression& p, int volume) { BassLine(w, p, volume, Syncopated); }

void BassHolds(Writer& w, const Progression& p, int volume) {
  for (int bar = 0; bar < 4; ++bar) w.Play(bar * 16, ChBass, p[bar].bass, InsBass, volume);
}

// Eighth notes up and down the chord.
void Arpeggio(Writer& w, const Progression& p, int volume) {
  constexpr int order[8] = {0, 1, 2, 3, 1, 2, 3, 2};
  for (int r = 0; r < Rows; r += 2) {
    const Chord& chord = p[static_cast<size_t>(r / 16)];
    w.Play(r, ChArp, chord.arp[static_cast<size_t>(order[(r / 2) % 8])], InsLead, r % 4 == 0 ? volume : volume * 2 / 3);
  }
}

template <size_t Count>
void Melody(Writer& w, const Note (&notes)[Count], int volume, bool vibrato) {
  for (size_t i = 0; i < Count; ++i) {
    const Note& n = notes[i];
    w.Play(n.row, ChLead, n.note, InsLead, volume);
    const int end = n.row + n.length;
    const bool legato = i + 1 < Count && notes[i + 1].row == end;
    if (!legato) w.Cut(std::min(end, Rows - 1), ChLead);  // never ring on into the next pattern
    if (vibrato && n.length >= 4)
      for (int r = n.row + 2; r < std::min(end, Rows); ++r) w.Command(r, ChLead, CmdVibrato, 0x42);
  }
}

// Title lights up over a pad swell; a snare roll leads into the dimming.
Pattern Opening() {
  Writer w;
  for (int bar = 0; bar < 4; ++bar)
    for (int i = 0; i < 3; ++i)
      w.Play(bar * 16, static_cast<Channel>(ChPadA + i), Main[bar].pad[i], InsPad, 6 + bar * 11);
  for (int r = 4; r < Rows; r += 4)
    if (r % 16 != 0)
      for (int i = 0; i < 3; ++i) w.Volume(r, static_cast<Channel>(ChPadA + i), 6 + r * 36 / 60);
  w.Play(0, ChCrash, N(4, C), InsCrash, 18);  // the title lights up
  for (int bar = 0; bar < 4; ++bar) w.Play(bar * 16, ChBass, Main[bar].bass, InsBass, 18 + bar * 6);
  Roll(w, 56, 64, 1, 10, 44);
  return w.pattern;
}

Pattern Dimming() {
  Writer w;
  Hit(w, 0);
  Pads(w, Main, 36);
  BassHolds(w, Main, 40);
  for (int r = 32; r < 48; r += 2) w.Play(r, ChHat, N(4, C), InsHat, 14 + (r - 32));
  for (int r = 48; r < 64; r += 4) w.Play(r, ChKick, N(4, C), InsKick, 40 + (r - 48));
  for (int r = 48; r < 64; r += 2) w.Play(r, ChHat, N(4, C), InsHat, 30);
  Roll(w, 60, 64, 1, 24, 48);
  return w.pattern;
}

// The two halves land on rows 0 and 32.
Pattern Halves(bool arpeggio) {
  Writer w;
  HalfTime(w, 0, Rows);
  Hit(w, CueRow(SceneStep::LeftHalfAgain));
  Hit(w, CueRow(SceneStep::RightHalf));
  Pads(w, Main, 34);
  BassGroove(w, Main, 46);
  if (arpeggio) Arpeggio(w, Main, 22);
  return w.pattern;
}

Pattern Backdrop() {
  Writer w;
  FourOnTheFloor(w, 0, Rows);
  Hit(w, 0);
  Pads(w, Main, 30);
  BassGroove(w, Main, 48);
  Melody(w, MelodyA, 38, false);
  Roll(w, 60, 64, 1, 18, 40);
  return w.pattern;
}

// The march steps with the kick; a fill, then the flash hit on row 60 and a breath.
Pattern March(bool melody) {
  constexpr int piece = CueRow(SceneStep::FirstMarchOtherPiece), flash = CueRow(SceneStep::FirstFlash);
  static_assert(piece == CueRow(SceneStep::SecondMarchOtherPiece) && flash == CueRow(SceneStep::SecondFlash));
  Writer w;
  FourOnTheFloor(w, 0, piece);
  Hit(w, CueRow(SceneStep::SecondMarch));
  PadStabs(w, Main, 36);
  BassGroove(w, Main, 48);
  if (melody)
    Melody(w, MelodyB, 36, false);
  else
    Arpeggio(w, Main, 24);
  Roll(w, piece, flash, 1, 30, 50);
  for (int r = flash - 2; r < flash + 2; ++r)
    for (Channel ch : {ChPadA, ChPadB, ChPadC}) w.Clear(r, ch);
  Hit(w, flash);
  w.Play(flash, ChSnare, N(4, C), InsSnare, 48);
  for (int i = 0; i < 3; ++i) w.Play(flash, static_cast<Channel>(ChPadA + i), Gmaj.pad[i], InsPad, 40);
  w.Play(flash, ChBass, Gmaj.bass, InsBass, 56);
  for (Channel ch : {ChBass, ChLead, ChArp, ChPadA, ChPadB, ChPadC}) w.Cut(flash + 2, ch);
  return w.pattern;
}

// The plasma's groove: everything plays.
Pattern Plasma(bool answer) {
  constexpr int exit = CueRow(SceneStep::PlasmaFade);
  Writer w;
  FourOnTheFloor(w, 0, answer ? exit : Rows);
  Hit(w, 0);
  Pads(w, Main, 28);
  BassLine(w, Main, 50, Driving);
  Arpeggio(w, Main, 22);
  if (answer) {
    Melody(w, MelodyB, 46, true);
    // The plasma ends on row 48: the band drops out, pads and bass carry the fade.
    Hit(w, exit);
    for (int r = exit + 2; r < Rows; r += 2) w.Cut(r, ChArp);
    for (int r = exit; r < Rows; r += 4) w.Play(r, ChHat, N(4, C), InsHat, 14);
  } else {
    Melody(w, MelodyA, 46, true);
    Roll(w, 60, 64, 1, 20, 44);
  }
  return w.pattern;
}

// Pieces of the collage arrive on every bar.
Pattern Collage() {
  Writer w;
  HalfTime(w, 0, Rows);
  for (int r = 0; r < Rows; r += 16) Hit(w, r);
  Pads(w, Main, 32);
  BassGroove(w, Main, 46);
  Arpeggio(w, Main, 22);
  Melody(w, MelodyB, 34, false);
  Roll(w, 60, 64, 1, 18, 40);
  return w.pattern;
}

// Build-up: pieces at 0, 16, 32, 40, then stabs on 44, 48, 52, 56, 60.
Pattern BuildUp() {
  // The pattern carries the last scene's pieces from the fifth on.
  const auto pieceRow = [](int piece) { return CueRow(dubla::LastScenePieceStep(piece)); };
  const int last = pieceRow(7), firstStab = pieceRow(8);
  Writer w;
  FourOnTheFloor(w, 0, last);
  Hit(w, pieceRow(4));
  for (int r : {pieceRow(5), pieceRow(6)}) w.Play(r, ChCrash, N(4, C), InsCrash, 30);
  Pads(w, Rise, 30);
  BassGroove(w, Rise, 46);
  Arpeggio(w, Rise, 20);
  w.Play(last, ChKick, N(4, C), InsKick);
  Roll(w, last, firstStab, 2, 20, 26);
  Roll(w, firstStab, 64, 1, 24, 56);
  const struct {
    int row;
    Chord chord;
    uint8_t lead;
  } stabs[] = {{pieceRow(8), Dm, N(5, A)},
               {pieceRow(9), Fmaj, N(6, C)},
               {pieceRow(10), Gmaj, N(6, D)},
               {pieceRow(11), Gmaj, N(6, D)},
               {pieceRow(12), Emaj, N(6, E)}};
  int volume = 34;
  for (const auto& s : stabs) {
    Hit(w, s.row);
    for (int i = 0; i < 3; ++i)
      w.Play(s.row, static_cast<Channel>(ChPadA + i), static_cast<uint8_t>(s.chord.pad[i] + 16), InsPad, volume);
    w.Play(s.row, ChBass, s.chord.bass, InsBass, 50);
    w.Play(s.row, ChLead, s.lead, InsLead, volume + 4);
    w.Cut(s.row + 3, ChArp);
    volume += 5;
  }
  for (int r = firstStab; r < Rows; ++r)
    if (!w.Busy(r, ChBass) && r % 4 == 2) w.Cut(r, ChBass);
  return w.pattern;
}

// The final chord rings from row 0 and dies away by row 28.
Pattern Finale() {
  Writer w;
  Hit(w, 0);
  w.Play(0, ChSnare, N(4, C), InsSnare, 40);
  for (int i = 0; i < 3; ++i) w.Play(0, static_cast<Channel>(ChPadA + i), Am.pad[i], InsPad, 48);
  w.Play(0, ChBass, N(1, A), InsBass, 56);
  w.Play(0, ChLead, N(5, A), InsLead, 34);
  w.Play(0, ChArp, N(5, B), InsLead, 20);  // the added ninth
  // The show stops the music once the last cue has come.
  constexpr int end = CueRow(SceneStep::End);
  for (int r = 2; r <= end; r += 2) {
    const int fall = 48 - r * 48 / (end + 2);
    for (Channel ch : {ChPadA, ChPadB, ChPadC}) w.Volume(r, ch, fall);
    w.Volume(r, ChBass, 56 - r * 56 / (end + 2));
    w.Volume(r, ChLead, 34 - r * 34 / end);
    w.Volume(r, ChArp, 20 - r * 20 / end);
  }
  for (Channel ch : {ChBass, ChLead, ChArp, ChPadA, ChPadB, ChPadC}) w.Stop(end + 2, ch);
  return w.pattern;
}

}  // namespace

Song Compose() {
  const std::array<Pattern, Orders> byOrder = {Opening(),    Dimming(),    Halves(false), Halves(true),
                                               Backdrop(),   March(false), March(true),   Plasma(false),
                                               Plasma(true), Collage(),    BuildUp(),     Finale()};
  Song song;
  song.pans = Pans;
  for (const Pattern& p : byOrder) {
    auto found = std::find(song.patterns.begin(), song.patterns.end(), p);
    if (found == song.patterns.end()) {
      song.patterns.push_back(p);
      found = song.patterns.end() - 1;
    }
    song.orders.push_back(static_cast<uint8_t>(found - song.patterns.begin()));
  }
  return song;
}

}  // namespace makedata

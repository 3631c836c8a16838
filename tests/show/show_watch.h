// Watches a run of the scene script: the machine as each step found it, every
// scan-out's palette and row height, how much the plasma's scanned-out frames
// change from one to the next, every change of the song position, the frame
// in which the palette comes back after the fade to black.
// Shared by the tests that run the script on a stand-in song and on the show's
// own music, so both are held to the same expectations.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "show/palette.h"
#include "show/scene_cues.h"
#include "system.h"

namespace showtest {

struct Moment {
  uint8_t order = 0, row = 0;
  uint64_t time = 0;
  std::vector<uint8_t> video;  // all 64 KB of video memory
  dubla::Palette dac{};
  uint8_t maxScanLine = 0;
};

struct Frame {
  uint64_t time;
  dubla::Palette dac;  // as the frame ended
  int rowRepeat;
  size_t palettes;  // palettes its lines were coloured through
};

struct Position {
  uint64_t time;
  uint8_t order, row;
};

class ShowWatch : public machine::FrameSink {
 public:
  // Hooks the system's step and position events.
  explicit ShowWatch(dubla::System& s);
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override;

  std::map<int, Moment> steps;
  const Moment& At(dubla::SceneStep step) const { return steps.at(int(step)); }
  std::vector<Frame> frames;
  // Mean change of colour index between consecutive scanned-out plasma
  // frames, from half a second into the scene (when it has left black behind).
  std::vector<double> plasmaChanges;
  std::vector<Position> positions;
  std::array<std::vector<uint8_t>, 3> buffers;  // the frame buffers as the script began
  dubla::Palette picturePalette{};
  // The palette upload after the fade to black (ScreenAfresh), and the frame
  // scanned out first after it began: its picture and the lines the beam
  // took before the upload.
  uint64_t uploadAfterFade = 0;
  machine::Picture uploadFrame;
  int linesBeforeUpload = 0;

 private:
  dubla::System& s_;
  std::vector<uint8_t> picture_, lastPlasma_;
  uint64_t lastScanOut_ = 0;
};

// Every step on its cue, the pictures' pieces where they belong, the palettes
// each effect leaves, nothing written past the screen.
void ExpectScriptFollowed(const ShowWatch& w);
// What only a scan-out shows: the flash spread over frames, the plasma's rows.
void ExpectFlashAndPlasmaOnScreen(const ShowWatch& w);

std::vector<std::string> ScreenRows(const machine::TextScreen& text);
// The screen shows the lines from the top, padded with blanks to 80 columns.
void ExpectScreenRows(const std::vector<std::string>& screen, std::span<const std::string_view> lines);
std::string Utf8Lines(std::span<const std::string_view> lines);

}  // namespace showtest

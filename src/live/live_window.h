// The show's window: the VGA's 640x400 picture shown at 4:3, as a VGA
// monitor shows it, letterboxed in a resizable window, with the host's keys
// (an emulator's, never the show's: it reads none) and close button.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace live {

struct LiveSettings;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 area that fits a width x height window, centred. With
// `integer`, its height a whole multiple of the picture's 400 lines (where
// one fits), so that every scan line takes as many window lines as the next.
Rect FitFourThree(int width, int height, bool integer = false);

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// `wanted` made small enough for `room`, keeping its shape.
Size ShrinkToFit(Size wanted, Size room);

// What the host's keys do.
enum class HostKey : uint8_t { None, Quit, Pause, Screenshot, Fullscreen };

// Esc and Ctrl+Q quit, Pause and Alt+P pause, F12 takes a screenshot,
// Alt+Enter and F11 toggle fullscreen. `key` and `mod` are SDL's keycode
// and modifier state.
HostKey KeyAction(int32_t key, uint16_t mod);

// What the user did since the window's events were last handled.
struct WindowEvents {
  bool closed = false;      // the window closed, Esc or Ctrl+Q (stays true)
  bool pause = false;       // pause pressed: an odd number of times
  bool screenshot = false;  // F12 pressed
};

// Where 32-bit window pixels keep their colours.
struct PixelLayout {
  int redShift = 16, greenShift = 8, blueShift = 0;
};

// Rows [top, bottom) of an area.
struct Rows {
  int top = 0, bottom = 0;
  bool operator==(const Rows&) const = default;
};

// Scales the 640x400 picture (a colour index a pixel, each line into its
// band's palette of 256 RGB colours) into a w x h area of 32-bit pixels
// without a graphics processor: nearest across; down the picture each line
// takes the picture line it shows or, where it straddles two different ones,
// a mix by how much of each it covers, so glyphs and pixel rows keep even
// heights. The area is taken to hold `previous`, the last picture scaled
// into it (the caller keeps it, so no copy is made here): only the rows whose
// picture lines have changed since, in their pixels or their colours, are
// drawn again.
class PictureScaler {
 public:
  // Returns the rows drawn (none: top == bottom).
  Rows Scale(const machine::Picture& picture, const machine::Picture& previous, uint32_t* dest, int pitchPixels, int w,
             int h, PixelLayout layout);
  // The area holds something else now (a new surface, cleared): all of it
  // is drawn next time.
  void Forget() { drawn_ = false; }

 private:
  void Prepare(int w, int h, PixelLayout layout);
  void NoteChanges(const machine::Picture& picture, const machine::Picture& previous);
  // A band's colours in the area's layout, made as the lines need them.
  const std::array<uint32_t, 256>& ColoursOf(const machine::Picture& picture, uint16_t band);

  int w_ = 0, h_ = 0;
  PixelLayout layout_;
  std::vector<int> column_;             // picture column of each area column
  std::vector<int> line_;               // first picture line of each area line
  std::vector<uint8_t> weight_;         // share of the next picture line, 0..255
  std::vector<uint16_t> band_;          // each line's band: the picture being scaled,
  std::vector<uint16_t> previousBand_;  // and the one before
  std::vector<bool> changed_;           // each picture line, since then
  bool drawn_ = false;                  // the area holds the previous picture
  // The two bands' colours made last (a line and the one below it), and
  // which of them to make the next into.
  struct BandColours {
    int band = -1;
    std::array<uint32_t, 256> colours{};
  };
  std::array<BandColours, 2> colours_;
  size_t older_ = 0;
};

class LiveWindow {
 public:
  // Null, with the reason, when there is no display. `title` names the show.
  static std::unique_ptr<LiveWindow> Open(const LiveSettings& settings, const std::string& title, std::string& why);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Shows a 640x400 picture. The window keeps it and hands back an older
  // picture's buffers in its place.
  void Show(machine::Picture& picture);
  // The picture shown last, 640x400 RGB.
  std::vector<uint8_t> ShownRgb() const;
  // Handles the window's events, waiting up to `waitMs` for one.
  WindowEvents Poll(int waitMs = 0);
  // "(paused)" after the title, or not.
  void ShowPaused(bool paused);

 private:
  LiveWindow(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, std::string title, bool integer);
  void Handle(const SDL_Event& e, WindowEvents& events);
  void Redraw();
  void DrawOnSurface(const machine::Picture* previous);
  void ToggleFullscreen();

  SDL_Window* window_;
  // With a graphics processor: a texture the renderer scales. Without one
  // (no renderer): the picture scaled here into the window's own surface.
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  SDL_Texture* enlarged_ = nullptr;  // the picture blown up by whole pixels
  int enlargedFactor_ = 0;
  PictureScaler scaler_;
  SDL_Surface* surface_ = nullptr;  // the one the scaler drew into
  Size surfaceSize_;
  machine::Picture picture_;
  std::vector<uint32_t> texels_;  // the picture in the texture's format
  std::string title_;
  bool integer_;
  bool closed_ = false;
};

}  // namespace live

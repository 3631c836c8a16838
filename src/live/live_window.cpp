#include "live/live_window.h"

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "live/live_settings.h"
#include "machine/vga.h"

namespace live {

namespace {

constexpr int PictureWidth = machine::ScanWidth, PictureHeight = machine::ScanHeight;
constexpr size_t PicturePixels = size_t(PictureWidth) * PictureHeight;
// The texture's pixels: 0x00RRGGBB.
constexpr PixelLayout TextureLayout{16, 8, 0};

// A renderer that only looks accelerated: OpenGL drawn by the processor
// (Mesa's llvmpipe, softpipe, swrast), as under Xvfb or in a virtual machine.
// Scaling here is far cheaper than through it.
bool RendersInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) return true;
  const std::string_view name = info.name;
  if (name != "opengl" && name != "opengles2") return false;
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned GlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* gl = getString ? getString(GlRenderer) : nullptr;
  if (!gl) return false;
  const std::string_view renderer_name = reinterpret_cast<const char*>(gl);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (renderer_name.find(soft) != std::string_view::npos) return true;
  return false;
}

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// a and b mixed, b weighing weight/256.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight, const PixelLayout& l) {
  const uint32_t keep = 256 - weight;
  if (l.redShift % 8 == 0 && l.greenShift % 8 == 0 && l.blueShift % 8 == 0 &&
      l.redShift + l.greenShift + l.blueShift == 24) {
    // Channels in bytes 0 to 2: two at once, with room for the products between them.
    const uint32_t outer = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8;
    const uint32_t middle = ((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8;
    return (outer & 0xFF00FF) | (middle & 0x00FF00);
  }
  const auto mix = [&](int shift) { return ((Channel(a, shift) * keep + Channel(b, shift) * weight) >> 8) << shift; };
  return mix(l.redShift) | mix(l.greenShift) | mix(l.blueShift);
}

// The window's pixel for each colour of the palette.
std::array<uint32_t, 256> Colours(const std::array<uint8_t, 768>& palette, const PixelLayout& l) {
  std::array<uint32_t, 256> colours;
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = uint32_t(palette[i * 3]) << l.redShift | uint32_t(palette[i * 3 + 1]) << l.greenShift |
                 uint32_t(palette[i * 3 + 2]) << l.blueShift;
  return colours;
}

}  // namespace

void PictureScaler::Prepare(int w, int h, PixelLayout layout) {
  w_ = w;
  h_ = h;
  layout_ = layout;
  column_.resize(size_t(w));
  for (int x = 0; x < w; ++x) column_[size_t(x)] = std::min(PictureWidth - 1, (2 * x + 1) * PictureWidth / (2 * w));
  line_.resize(size_t(h));
  weight_.resize(size_t(h));
  for (int y = 0; y < h; ++y) {
    // The picture lines under this window line: [top, bottom).
    const double top = double(y) * PictureHeight / h, bottom = double(y + 1) * PictureHeight / h;
    int first = int(top);
    double share = 0;
    if (bottom - top > 1) {  // smaller than the picture: the line at the centre
      first = int((top + bottom) / 2);
    } else if (bottom > first + 1) {
      share = (bottom - (first + 1)) / (bottom - top);
    }
    line_[size_t(y)] = std::min(first, PictureHeight - 1);
    weight_[size_t(y)] = first + 1 < PictureHeight ? uint8_t(std::min(255.0, share * 256)) : 0;
  }
  drawn_ = false;
}

const std::array<uint32_t, 256>& PictureScaler::ColoursOf(const machine::Picture& picture, uint16_t band) {
  for (size_t i = 0; i < colours_.size(); ++i)
    if (colours_[i].band == band) {
      older_ = i ^ 1;
      return colours_[i].colours;
    }
  BandColours& made = colours_[older_];
  made = {band, Colours(picture.bands[band].rgb, layout_)};
  older_ ^= 1;
  return made.colours;
}

namespace {

// Each line's band.
void LineBands(const machine::Picture& picture, std::vector<uint16_t>& band) {
  band.resize(PictureHeight);
  for (size_t b = 0; b < picture.bands.size(); ++b)
    std::fill(band.begin() + picture.bands[b].firstLine, band.begin() + picture.BandEnd(b), uint16_t(b));
}

}  // namespace

// Notes which picture lines differ from the previous picture, in their pixels
// or their colours (all of them when the area's contents are new). A line's
// colours are compared band against band: the pair changes only where a band
// of either picture begins.
void PictureScaler::NoteChanges(const machine::Picture& picture, const machine::Picture& previous) {
  LineBands(picture, band_);
  changed_.assign(PictureHeight, true);
  if (drawn_) {
    LineBands(previous, previousBand_);
    int pairOld = -1, pairNew = -1;
    bool sameColours = false;
    for (int line = 0; line < PictureHeight; ++line) {
      const uint16_t was = previousBand_[size_t(line)], is = band_[size_t(line)];
      if (was != pairOld || is != pairNew) {
        pairOld = was;
        pairNew = is;
        sameColours = previous.bands[was].rgb == picture.bands[is].rgb;
      }
      const size_t at = size_t(line) * PictureWidth;
      changed_[size_t(line)] =
          !sameColours || std::memcmp(previous.pixels.data() + at, picture.pixels.data() + at, PictureWidth) != 0;
    }
  }
  drawn_ = true;
}

Rows PictureScaler::Scale(const machine::Picture& picture, const machine::Picture& previous, uint32_t* dest,
                          int pitchPixels, int w, int h, PixelLayout layout) {
  if (w != w_ || h != h_ || layout.redShift != layout_.redShift || layout.greenShift != layout_.greenShift ||
      layout.blueShift != layout_.blueShift)
    Prepare(w, h, layout);
  NoteChanges(picture, previous);
  colours_ = {};  // band numbers are the picture's
  const uint8_t* indexed = picture.pixels.data();
  Rows drawn{h, 0};
  int copyOf = -1;  // the picture line the window line above shows unmixed
  for (int y = 0; y < h; ++y) {
    uint32_t* row = dest + size_t(y) * size_t(pitchPixels);
    const int line = line_[size_t(y)];
    const uint8_t weight = weight_[size_t(y)];
    if (!changed_[size_t(line)] && !(weight > 0 && changed_[size_t(line) + 1])) {
      copyOf = weight == 0 ? line : -1;  // left as it is; whether a mix shows one line is not looked at
      continue;
    }
    drawn.top = std::min(drawn.top, y);
    drawn.bottom = y + 1;
    const uint8_t* here = indexed + size_t(line) * PictureWidth;
    const uint8_t* below = here + PictureWidth;
    const uint16_t band = band_[size_t(line)];
    const bool mixed = weight > 0 && (band_[size_t(line) + 1] != band || std::memcmp(here, below, PictureWidth) != 0);
    // Picture lines come in repeats (each mode-13h row is two): a window line
    // showing the same pixels in the same colours as the one above is a copy of it.
    const bool sameAsAbove =
        copyOf >= 0 && band_[size_t(copyOf)] == band &&
        (line == copyOf || std::memcmp(here, indexed + size_t(copyOf) * PictureWidth, PictureWidth) == 0);
    const std::array<uint32_t, 256>& colours = ColoursOf(picture, band);
    if (mixed) {
      const std::array<uint32_t, 256>& coloursBelow = ColoursOf(picture, band_[size_t(line) + 1]);
      for (int x = 0; x < w; ++x) {
        const int c = column_[size_t(x)];
        row[x] = Mix(colours[here[c]], coloursBelow[below[c]], weight, layout_);
      }
    } else if (sameAsAbove) {
      std::memcpy(row, row - pitchPixels, size_t(w) * 4);
    } else {
      for (int x = 0; x < w; ++x) row[x] = colours[here[column_[size_t(x)]]];
    }
    copyOf = mixed ? -1 : line;
  }
  return drawn.top < drawn.bottom ? drawn : Rows{};
}

Rect FitFourThree(int width, int height, bool integer) {
  Rect r;
  if (integer && height >= PictureHeight && width * 3 >= PictureHeight * 4) {
    const int lines = std::min(height / PictureHeight, width * 3 / (PictureHeight * 4));
    r.h = PictureHeight * lines;
    r.w = r.h * 4 / 3;
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
  }
  if (width * 3 > height * 4) {  // wider than 4:3: bars left and right
    r.h = height;
    r.w = height * 4 / 3;
  } else {
    r.w = width;
    r.h = width * 3 / 4;
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

Size ShrinkToFit(Size wanted, Size room) {
  if (wanted.w <= room.w && wanted.h <= room.h) return wanted;
  // The smaller of the two ratios, in integers: w/W against h/H.
  if (int64_t(room.w) * wanted.h <= int64_t(room.h) * wanted.w)
    return {room.w, std::max(1, int(int64_t(wanted.h) * room.w / wanted.w))};
  return {std::max(1, int(int64_t(wanted.w) * room.h / wanted.h)), room.h};
}

HostKey KeyAction(int32_t key, uint16_t mod) {
  const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
  if (key == SDLK_ESCAPE || (key == SDLK_q && ctrl)) return HostKey::Quit;
  if (key == SDLK_PAUSE || (key == SDLK_p && alt)) return HostKey::Pause;
  if (key == SDLK_F12) return HostKey::Screenshot;
  if (key == SDLK_F11 || (key == SDLK_RETURN && alt)) return HostKey::Fullscreen;
  return HostKey::None;
}

// What an accelerated renderer would be here, asked in a child process
// before this one opens its own connection to the display: once loaded, the
// libraries of OpenGL drawn by the processor (LLVM's, for llvmpipe, some 50
// MB, and a thread per core) stay for the whole run even when it is not used.
namespace {

enum class Probe { Hardware, Software, None, Unknown };

Probe ProbeRenderer() {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return Probe::Unknown;
  if (child == 0) {
    Probe found = Probe::None;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
      SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
      if (renderer) found = RendersInSoftware(renderer) ? Probe::Software : Probe::Hardware;
    }
    _exit(int(found));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return Probe::Unknown;
  return WIFEXITED(status) && WEXITSTATUS(status) <= int(Probe::None) ? Probe(WEXITSTATUS(status)) : Probe::Unknown;
}

}  // namespace

std::unique_ptr<LiveWindow> LiveWindow::Open(const LiveSettings& settings, const std::string& title, std::string& why) {
  const Probe probe = ProbeRenderer();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = SDL_GetError();
    return nullptr;
  }
  // Never larger than the screen's usable area (without panels and docks).
  Size size{settings.windowWidth, settings.windowHeight};
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    size = ShrinkToFit(size, {usable.w, usable.h});
  // A window surface, if it comes to that, is shown as it is, not through
  // OpenGL: set before any renderer can make one.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const Uint32 flags =
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
  if (!window) {
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_Renderer* renderer = probe == Probe::Hardware || probe == Probe::Unknown
                               ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)
                               : nullptr;
  if (renderer && RendersInSoftware(renderer)) {
    // A plain window again: the OpenGL one would keep its context's cost.
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    SDL_DestroyWindow(window);
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
    if (!window) {
      why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
  }
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                      PictureWidth, PictureHeight)
                                  : nullptr;
  if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  if (!renderer) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) {
      why = surface ? "the window's pixels are not 32-bit" : SDL_GetError();
      SDL_DestroyWindow(window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
  } else if (!texture) {
    why = SDL_GetError();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<LiveWindow> live(new LiveWindow(window, renderer, texture, title, settings.integerScale));
  live->Redraw();
  return live;
}

LiveWindow::LiveWindow(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, std::string title,
                       bool integer)
    : window_(window),
      renderer_(renderer),
      texture_(texture),
      picture_{std::vector<uint8_t>(PicturePixels, 0), {machine::PaletteBand{}}},
      title_(std::move(title)),
      integer_(integer) {
  // Black until the first picture comes.
  if (texture_) {
    texels_.assign(PicturePixels, 0);
    SDL_UpdateTexture(texture_, nullptr, texels_.data(), PictureWidth * 4);
  }
}

LiveWindow::~LiveWindow() {
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::vector<uint8_t> LiveWindow::ShownRgb() const { return machine::PictureToRgb(picture_); }

void LiveWindow::Show(machine::Picture& picture) {
  std::swap(picture_, picture);  // kept for redrawing after a resize, and for screenshots
  if (!renderer_) {
    DrawOnSurface(&picture);  // the picture shown before, handed back
    return;
  }
  machine::PictureToWords(picture_, texels_.data(),
                          [](const std::array<uint8_t, 768>& palette) { return Colours(palette, TextureLayout); });
  SDL_UpdateTexture(texture_, nullptr, texels_.data(), PictureWidth * 4);
  Redraw();
}

// Only what changed since `previous` goes to the window, unless there is
// none: bars and picture (after a resize, or when the window is uncovered).
// A picture not drawn leaves the area's contents unknown.
void LiveWindow::DrawOnSurface(const machine::Picture* previous) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface || surface->format->BytesPerPixel != 4) {
    scaler_.Forget();
    return;
  }
  bool whole = !previous;
  if (surface != surface_ || surface->w != surfaceSize_.w || surface->h != surfaceSize_.h) whole = true;
  surface_ = surface;
  surfaceSize_ = {surface->w, surface->h};
  if (whole) {
    SDL_FillRect(surface, nullptr, 0);
    scaler_.Forget();
  }
  const Rect r = FitFourThree(surface->w, surface->h, integer_);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
    scaler_.Forget();
    return;
  }
  const PixelLayout layout{surface->format->Rshift, surface->format->Gshift, surface->format->Bshift};
  const int pitch = surface->pitch / 4;
  auto* pixels = static_cast<uint32_t*>(surface->pixels);
  const Rows rows = scaler_.Scale(picture_, whole ? picture_ : *previous,
                                  pixels + size_t(r.y) * size_t(pitch) + size_t(r.x), pitch, r.w, r.h, layout);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (rows.bottom > rows.top) {
    const SDL_Rect area{r.x, r.y + rows.top, r.w, rows.bottom - rows.top};
    SDL_UpdateWindowSurfaceRects(window_, &area, 1);
  }
}

void LiveWindow::Redraw() {
  if (!renderer_) {
    DrawOnSurface(nullptr);
    return;
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Rect r = FitFourThree(w, h, integer_);
  const SDL_Rect dest{r.x, r.y, r.w, r.h};
  // Sharp, not blurred: blown up by whole pixels first, then smoothly to the
  // last fraction, so only the edges between pixels are mixed.
  SDL_Texture* picture = texture_;
  const int factor = std::max(1, (r.h + PictureHeight - 1) / PictureHeight);
  if (factor > 1 && SDL_RenderTargetSupported(renderer_)) {
    if (factor != enlargedFactor_) {
      if (enlarged_) SDL_DestroyTexture(enlarged_);
      enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, PictureWidth * factor,
                                    PictureHeight * factor);
      if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
      enlargedFactor_ = enlarged_ ? factor : 0;
    }
    if (enlarged_ && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      picture = enlarged_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, picture, nullptr, &dest);
  SDL_RenderPresent(renderer_);
}

void LiveWindow::ToggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void LiveWindow::ShowPaused(bool paused) {
  SDL_SetWindowTitle(window_, (paused ? title_ + " (paused)" : title_).c_str());
}

void LiveWindow::Handle(const SDL_Event& e, WindowEvents& events) {
  switch (e.type) {
    case SDL_QUIT:
      closed_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Redraw();
      break;
    case SDL_KEYDOWN:
      if (e.key.repeat) break;
      switch (KeyAction(e.key.keysym.sym, e.key.keysym.mod)) {
        case HostKey::Quit:
          closed_ = true;
          break;
        case HostKey::Pause:
          events.pause = !events.pause;
          break;
        case HostKey::Screenshot:
          events.screenshot = true;
          break;
        case HostKey::Fullscreen:
          ToggleFullscreen();
          break;
        case HostKey::None:
          break;
      }
      break;
    default:
      break;
  }
}

WindowEvents LiveWindow::Poll(int waitMs) {
  WindowEvents events;
  SDL_Event e;
  if (waitMs > 0 && SDL_WaitEventTimeout(&e, waitMs)) Handle(e, events);
  while (SDL_PollEvent(&e)) Handle(e, events);
  events.closed = closed_;
  return events;
}

}  // namespace live

#include "host/live_window.h"

#include <SDL.h>

#include "host/live_settings.h"
#include "machine/vga.h"

namespace host {

Rect FitFourThree(int width, int height) {
  Rect r;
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

std::unique_ptr<LiveWindow> LiveWindow::Open(const LiveSettings& settings, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = SDL_GetError();
    return nullptr;
  }
  // Smooth scaling: 400 lines do not map onto the window's lines evenly.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Window* window = SDL_CreateWindow("dubla", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        settings.windowWidth, settings.windowHeight, flags);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                                      machine::ScanWidth, machine::ScanHeight)
                                  : nullptr;
  if (!texture) {
    why = SDL_GetError();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<LiveWindow> live(new LiveWindow(window, renderer, texture));
  live->Redraw();
  return live;
}

LiveWindow::LiveWindow(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture)
    : window_(window), renderer_(renderer), texture_(texture) {
  // Black until the first picture comes.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    SDL_memset(pixels, 0, size_t(pitch) * machine::ScanHeight);
    SDL_UnlockTexture(texture_);
  }
}

LiveWindow::~LiveWindow() {
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void LiveWindow::Show(const std::vector<uint8_t>& rgb) {
  SDL_UpdateTexture(texture_, nullptr, rgb.data(), machine::ScanWidth * 3);
  Redraw();
}

void LiveWindow::Redraw() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Rect r = FitFourThree(w, h);
  const SDL_Rect dest{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
}

void LiveWindow::ToggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool LiveWindow::PollClosed() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Redraw();
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = e.key.keysym.sym;
        const bool altEnter = key == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT);
        if ((key == SDLK_F11 || altEnter) && !e.key.repeat) ToggleFullscreen();
        break;
      }
      default:
        break;
    }
  }
  return closed_;
}

}  // namespace host

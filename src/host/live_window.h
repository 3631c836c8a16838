// The show's window: the VGA's 640x400 picture shown at 4:3, as a VGA
// monitor shows it, letterboxed in a resizable window, with the host's
// fullscreen toggle (Alt+Enter, F11) and close button.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

struct LiveSettings;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 area that fits a width x height window, centred.
Rect FitFourThree(int width, int height);

class LiveWindow {
 public:
  // Null, with the reason, when there is no display.
  static std::unique_ptr<LiveWindow> Open(const LiveSettings& settings, std::string& why);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Shows a 640x400 RGB picture (3 bytes a pixel).
  void Show(const std::vector<uint8_t>& rgb);
  // Handles the window's events; true once the user has closed it.
  bool PollClosed();

 private:
  LiveWindow(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture);
  void Redraw();
  void ToggleFullscreen();

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  bool closed_ = false;
};

}  // namespace host

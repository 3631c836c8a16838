#include "show/lifecycle.h"

#include <span>
#include <string_view>

#include "player/control.h"
#include "show/pictures.h"
#include "show/scene.h"
#include "system.h"

namespace dubla {

namespace {

constexpr uint32_t WarningMs = 10000;

void WriteLines(System& s, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) s.platform.ConsoleWriteLine(line);
}

}  // namespace

void RunShow(System& s) {
  Platform& p = s.platform;
  p.ConsoleClear();
  WriteLines(s, WarningLines);
  p.DelayMs(WarningMs);

  SetGraphicsMode(s);
  for (uint8_t*& buffer : s.show.FrameBuffers) buffer = p.HeapAlloc(FrameBufferSize);
  LoadPictures(s);

  StartMusic(s, DataFileName);
  SceneScript(s);
  StopMusic(s);

  for (uint8_t*& buffer : s.show.FrameBuffers) {
    p.HeapFree(buffer, FrameBufferSize);
    buffer = nullptr;
  }
  SetTextMode(s);
  p.ConsoleClear();
  WriteLines(s, CreditLines);
  p.ExitProgram(ExitOk);
}

}  // namespace dubla

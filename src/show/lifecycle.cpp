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

// Code page 437; 0x84 is "ä".
constexpr std::string_view WarningLines[] = {
    "",
    "                                VAROITUS!",
    "",
    "    Tuleva multimediaesitys saattaa aiheuttaa katsojalla",
    "    pahoinvointia, ihottuman esiintymist\x84 tuhmissa paikoissa ym. ",
    "    Paniikin iskiessa suosittelemme ett\x84 panet silm\x84si kiinni ja ",
    "    painat koneesi ON/OFF kytkint\x84!",
};

constexpr std::string_view CreditLines[] = {
    "t\x84ydelliset kredut:",
    "",
    "bugittava kakkakoodi              Qim",
    "Kauheet 15min krafut              Qim",
    "taiteellinen \x84\x84nimaailma(?)       Qim",
    "ne banaanit siin\x84 alussa +fontit  Corel Draw 4.0  ",
    "alkuper\x84inen siniplasmasorsa      yks skenekooderi.. en kerro!",
    "",
    "ett\x84silleee.. apout ehk\x84 4h.. (m\x84 oon hiiiidas koodaa).",
};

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
  p.ExitProgram(0);
}

}  // namespace dubla

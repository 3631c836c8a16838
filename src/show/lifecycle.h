// The show's main procedure: warning, pictures, music and scenes, credits.
#pragma once

#include <array>
#include <string_view>

namespace dubla {

struct System;

// The warning and the credits, code page 437; 0x84 is "ä".
inline constexpr std::array<std::string_view, 7> WarningLines = {
    "",
    "                                VAROITUS!",
    "",
    "    Tuleva multimediaesitys saattaa aiheuttaa katsojalla",
    "    pahoinvointia, ihottuman esiintymist\x84 tuhmissa paikoissa ym. ",
    "    Paniikin iskiessa suosittelemme ett\x84 panet silm\x84si kiinni ja ",
    "    painat koneesi ON/OFF kytkint\x84!",
};

inline constexpr std::array<std::string_view, 9> CreditLines = {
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

// Runs the whole show; ends through ExitProgram (0 after the credits).
[[noreturn]] void RunShow(System& s);

}  // namespace dubla

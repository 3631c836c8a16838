// The player's outside interface and lifecycle.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace dubla {

struct System;

struct PlayerControlState {
  uint8_t MusicPlaying = 0;
  uint8_t ModuleLoaded = 0;
  InterruptVector SavedTimerVector{};
};

void StartMusic(System& s, std::string_view fileName);
void StopMusic(System& s);
void PlayerInit(System& s);
void PlayerStart(System& s);
void PlayerStop(System& s);
void PlayerUnload(System& s);

}  // namespace dubla

// The player's outside interface and lifecycle.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace dubla {

struct MusicSystem;

struct PlayerControlState {
  uint8_t MusicPlaying = 0;
  uint8_t ModuleLoaded = 0;
  InterruptVector SavedTimerVector{};
};

void StartMusic(MusicSystem& s, std::string_view fileName);
void StopMusic(MusicSystem& s);
void PlayerInit(MusicSystem& s);
void PlayerStart(MusicSystem& s);
void PlayerStop(MusicSystem& s);
void PlayerUnload(MusicSystem& s);

}  // namespace dubla

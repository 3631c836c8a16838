// The SDL functions the live sound calls, as a table: the show, which links
// SDL for its window, gives the linked ones (LinkedLiveSdl); dubla-play, which
// mostly writes files, loads SDL only to play live (LoadLiveSdl), and so
// starts without it and the fifty libraries it brings.
#pragma once

#include <SDL.h>

#include <string>

namespace live {

// clang-format off
#define DUBLA_LIVE_SDL_FUNCTIONS(F) \
  F(SetHint)                        \
  F(GetError)                       \
  F(InitSubSystem)                  \
  F(QuitSubSystem)                  \
  F(Quit)                           \
  F(GetDefaultAudioInfo)            \
  F(OpenAudioDevice)                \
  F(CloseAudioDevice)               \
  F(PauseAudioDevice)               \
  F(QueueAudio)                     \
  F(GetQueuedAudioSize)             \
  F(ClearQueuedAudio)
// clang-format on

struct LiveSdl {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` names the member, it is no expression
#define DUBLA_LIVE_SDL_POINTER(name) decltype(&SDL_##name) name;
  DUBLA_LIVE_SDL_FUNCTIONS(DUBLA_LIVE_SDL_POINTER)
#undef DUBLA_LIVE_SDL_POINTER
};

// In the library that links SDL (dubla_live).
const LiveSdl& LinkedLiveSdl();
// SDL's shared library, loaded at the first call; null, with the reason,
// when it or one of the functions is missing.
const LiveSdl* LoadLiveSdl(std::string& why);
// The table LoadLiveSdl loaded, or null when nothing called it.
const LiveSdl* LoadedLiveSdl();

}  // namespace live

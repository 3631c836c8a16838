#include "live/live_sdl.h"

namespace live {

const LiveSdl& LinkedLiveSdl() {
#define DUBLA_LIVE_SDL_LINKED(name) &SDL_##name,
  static const LiveSdl linked{DUBLA_LIVE_SDL_FUNCTIONS(DUBLA_LIVE_SDL_LINKED)};
#undef DUBLA_LIVE_SDL_LINKED
  return linked;
}

}  // namespace live

#include <dlfcn.h>

#include "live/live_sdl.h"

namespace live {

namespace {

// SDL 2's shared library under its ABI's name, as every system installs it.
constexpr const char* SdlLibrary = "libSDL2-2.0.so.0";

LiveSdl loaded{};
const LiveSdl* loadedTable = nullptr;

}  // namespace

const LiveSdl* LoadLiveSdl(std::string& why) {
  if (loadedTable) return loadedTable;
  void* library = dlopen(SdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return why = dlerror(), nullptr;
#define DUBLA_LIVE_SDL_LOAD(name)                                                      \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(library, "SDL_" #name)); \
  if (!loaded.name) {                                                                  \
    why = std::string(SdlLibrary) + " lacks SDL_" #name;                               \
    dlclose(library);                                                                  \
    return nullptr;                                                                    \
  }
  DUBLA_LIVE_SDL_FUNCTIONS(DUBLA_LIVE_SDL_LOAD)
#undef DUBLA_LIVE_SDL_LOAD
  // Kept loaded to the end: SDL's threads and handlers live in it.
  return loadedTable = &loaded;
}

const LiveSdl* LoadedLiveSdl() { return loadedTable; }

}  // namespace live

// One running system: the emulated PC and every piece of the system's state.
// Tests and fuzzers make a fresh one; nothing lives outside it.
#pragma once

#include "machine/pc.h"
#include "player/music_system.h"
#include "show/pictures.h"

namespace dubla {

struct SystemConfig {
  machine::PcConfig pc;
};

struct System : MusicSystem {
  explicit System(const SystemConfig& config = {}) : MusicSystem(config.pc) {}

  ShowState show;
};

}  // namespace dubla

// One running system: the emulated PC and every piece of the system's state.
// Tests and fuzzers make a fresh one; nothing lives outside it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "gus/gus.h"
#include "loaders/load.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "player/channel.h"
#include "player/control.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "show/pictures.h"
#include "timer/timer.h"

namespace dubla {

struct SystemConfig {
  machine::PcConfig pc;
};

// What a recorder wants to know beyond what the devices show.
struct SystemEvents {
  std::function<void(int step)> step;                  // a scene step's action begins
  std::function<void(std::string_view what)> palette;  // a whole-palette upload or effect
  std::function<void()> position;                      // SongOrder or SongRow changed
  std::function<void(uint8_t mode)> mode;              // the show set a video mode
  std::function<void()> tick;                          // the timer interrupt ran a sequencer tick
};

struct System {
  explicit System(const SystemConfig& config = {}) : pc(config.pc), platform(pc) {}
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  operator GusAccess() { return {platform, gus}; }

  machine::Pc pc;
  Platform platform;
  GusState gus;
  Song song;
  std::array<ChannelState, MaxChannels> channels{};
  SequencerState seq;
  TimerState timer;
  PlayerControlState player;
  LoaderState load;
  ShowState show;
  SystemEvents events;
};

}  // namespace dubla

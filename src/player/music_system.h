// The music's part of a running system: the PC, the platform over it and the
// records of the card driver, the song, the sequencer, the timer, the player
// control and the loaders. The player, the loaders and the timer handler
// work on it; the show's system (system.h) adds its own state on top.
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
#include "timer/timer.h"

namespace dubla {

// What a recorder wants to know beyond what the devices show.
struct SystemEvents {
  std::function<void(int step)> step;                  // a scene step's action begins
  std::function<void(std::string_view what)> palette;  // a whole-palette upload or effect
  std::function<void()> position;                      // SongOrder or SongRow changed
  std::function<void(uint8_t mode)> mode;              // the show set a video mode
  std::function<void()> tick;                          // the timer interrupt ran a sequencer tick
};

struct MusicSystem {
  explicit MusicSystem(const machine::PcConfig& config) : pc(config), platform(pc) {}
  MusicSystem(const MusicSystem&) = delete;
  MusicSystem& operator=(const MusicSystem&) = delete;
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
  SystemEvents events;
};

}  // namespace dubla

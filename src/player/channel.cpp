#include "player/channel.h"

#include "player/song.h"

namespace dubla {

void ChannelReset(ChannelState& channel) {
  channel = ChannelState{};
  channel.period = channel.targetPeriod = PeriodTable[0];
  channel.note = channel.baseNote = 0x40;  // C in octave 4
  channel.sample = 0;
  channel.pan = PanCentre;
  channel.command = CmdNone;
}

}  // namespace dubla

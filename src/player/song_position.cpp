#include "player/music_system.h"

namespace dubla {

uint8_t ReadSongOrder(MusicSystem& s) {
  s.platform.Poll();
  return s.seq.SongOrder;
}

uint8_t ReadSongRow(MusicSystem& s) {
  s.platform.Poll();
  return s.seq.SongRow;
}

}  // namespace dubla

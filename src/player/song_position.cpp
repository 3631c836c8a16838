#include "system.h"

namespace dubla {

uint8_t ReadSongOrder(System& s) {
  s.platform.Poll();
  return s.seq.SongOrder;
}

uint8_t ReadSongRow(System& s) {
  s.platform.Poll();
  return s.seq.SongRow;
}

}  // namespace dubla

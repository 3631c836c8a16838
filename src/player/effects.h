// Row effect commands (once per row) and tick effects (every tick).
#pragma once

namespace dubla {

struct MusicSystem;

void RowEffects(MusicSystem& s);
void TickEffects(MusicSystem& s);

}  // namespace dubla

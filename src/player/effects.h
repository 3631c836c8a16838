// Row effect commands (once per row) and tick effects (every tick).
#pragma once

namespace dubla {

struct System;

void RowEffects(System& s);
void TickEffects(System& s);

}  // namespace dubla

// The show's main procedure: warning, pictures, music and scenes, credits.
#pragma once

namespace dubla {

struct System;

// Runs the whole show; ends through ExitProgram (0 after the credits).
[[noreturn]] void RunShow(System& s);

}  // namespace dubla

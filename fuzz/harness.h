// Entry points shared by the fuzzers, the hostile-input tests and the soak:
// one fresh system per input, every fatal run-time error an outcome.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/gf1.h"

namespace dubla::fuzz {

// Takes the card's output so that it is really rendered, and drops it.
class DiscardAudio : public machine::AudioSink {
 public:
  void OnAudio(const int16_t*, size_t, uint32_t) override {}
};

struct ModuleOutcome {
  uint16_t status = 0;  // LoadStatus after the load
  bool loaded = false;  // ModuleLoaded after the load
  int exitCode = -1;    // the run-time's exit code when the program ended, else -1
  uint32_t rowsPlayed = 0;
};

// The bytes as a module file: LoadModule and, when it loads, playback for
// `seconds` of virtual time through the sequencer and the emulated card,
// then StopMusic. Aborts when the system breaks one of its own promises
// (heap blocks left after StopMusic), so that a fuzzer reports it.
// heapLimit: bytes of free memory the PC has, 0 for no limit.
ModuleOutcome PlayModule(const uint8_t* data, size_t size, double seconds, uint64_t heapLimit = 0);

struct ShowOutcome {
  int exitCode = 0;
  bool timeLimitReached = false;
};

// The bytes as the whole data file, through the show's loading phase and
// its first scenes, cut off after `seconds` of virtual time.
ShowOutcome RunDataFile(const uint8_t* data, size_t size, double seconds);

}  // namespace dubla::fuzz

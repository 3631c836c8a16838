#include "loaders/pattern_store.h"

#include <cstring>

#include "player/music_system.h"

namespace dubla {

namespace {

DefaultPatternStoreState& Store(MusicSystem& s) { return s.load.defaultStore; }

// Forgets the slots without releasing them: only ever called on an empty store.
void DefaultInitPatterns(MusicSystem& s, uint16_t /*count*/, uint16_t bytesPerPattern) {
  Store(s).PatternSlots.fill(nullptr);
  Store(s).PatternBytes = bytesPerPattern;
}

void DefaultFreePattern(MusicSystem& s, uint16_t pattern) {
  if (pattern >= MaxPatterns) return;
  uint8_t*& slot = Store(s).PatternSlots[pattern];
  if (slot == nullptr) return;
  s.platform.HeapFree(slot, Store(s).PatternBytes);
  slot = nullptr;
}

void DefaultFreeAllPatterns(MusicSystem& s) {
  for (uint16_t p = 0; p < MaxPatterns; ++p) DefaultFreePattern(s, p);
}

// An exhausted heap ends the program; the default store never reports failure.
void DefaultAllocPattern(MusicSystem& s, uint16_t pattern) {
  if (pattern >= MaxPatterns) return;
  Store(s).PatternSlots[pattern] = s.platform.HeapAlloc(Store(s).PatternBytes);
}

void DefaultStorePattern(MusicSystem& s, uint16_t pattern, const uint8_t* source) {
  if (pattern >= MaxPatterns || Store(s).PatternSlots[pattern] == nullptr) return;
  std::memcpy(Store(s).PatternSlots[pattern], source, Store(s).PatternBytes);
}

// The sequencer passes order bytes (254 included), so out-of-range numbers have no block.
const uint8_t* DefaultPatternAddress(MusicSystem& s, uint16_t pattern) {
  return pattern < MaxPatterns ? Store(s).PatternSlots[pattern] : nullptr;
}

void IgnoreNotification(MusicSystem&, uint16_t) {}

}  // namespace

const PatternStore DefaultPatternStore = {
    DefaultInitPatterns,   DefaultFreeAllPatterns, DefaultAllocPattern, DefaultStorePattern, DefaultFreePattern,
    DefaultPatternAddress, IgnoreNotification,     IgnoreNotification,  IgnoreNotification,
};

}  // namespace dubla

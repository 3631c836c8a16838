#include "loaders/pattern_store.h"

#include <cstring>

#include "system.h"

namespace dubla {

namespace {

DefaultPatternStoreState& Store(System& s) { return s.load.defaultStore; }

// Forgets the slots without releasing them: only ever called on an empty store.
void DefaultInitPatterns(System& s, uint16_t /*count*/, uint16_t bytesPerPattern) {
  Store(s).PatternSlots.fill(nullptr);
  Store(s).PatternBytes = bytesPerPattern;
}

void DefaultFreePattern(System& s, uint16_t pattern) {
  if (pattern >= MaxPatterns) return;
  uint8_t*& slot = Store(s).PatternSlots[pattern];
  if (slot == nullptr) return;
  s.platform.HeapFree(slot, Store(s).PatternBytes);
  slot = nullptr;
}

void DefaultFreeAllPatterns(System& s) {
  for (uint16_t p = 0; p < MaxPatterns; ++p) DefaultFreePattern(s, p);
}

// An exhausted heap ends the program; the default store never reports failure.
void DefaultAllocPattern(System& s, uint16_t pattern) {
  if (pattern >= MaxPatterns) return;
  Store(s).PatternSlots[pattern] = s.platform.HeapAlloc(Store(s).PatternBytes);
}

void DefaultStorePattern(System& s, uint16_t pattern, const uint8_t* source) {
  if (pattern >= MaxPatterns || Store(s).PatternSlots[pattern] == nullptr) return;
  std::memcpy(Store(s).PatternSlots[pattern], source, Store(s).PatternBytes);
}

// The sequencer passes order bytes (254 included), so out-of-range numbers have no block.
const uint8_t* DefaultPatternAddress(System& s, uint16_t pattern) {
  return pattern < MaxPatterns ? Store(s).PatternSlots[pattern] : nullptr;
}

void IgnoreNotification(System&, uint16_t) {}

}  // namespace

const PatternStore DefaultPatternStore = {
    DefaultInitPatterns,   DefaultFreeAllPatterns, DefaultAllocPattern, DefaultStorePattern, DefaultFreePattern,
    DefaultPatternAddress, IgnoreNotification,     IgnoreNotification,  IgnoreNotification,
};

}  // namespace dubla

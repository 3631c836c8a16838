// All pattern memory is reached through this table of nine replaceable operations.
#pragma once

#include <array>
#include <cstdint>

namespace dubla {

struct System;

struct PatternStore {
  void (*InitPatterns)(System& s, uint16_t count, uint16_t bytesPerPattern);
  void (*FreeAllPatterns)(System& s);
  void (*AllocPattern)(System& s, uint16_t pattern);
  void (*StorePattern)(System& s, uint16_t pattern, const uint8_t* source);
  void (*FreePattern)(System& s, uint16_t pattern);
  const uint8_t* (*PatternAddress)(System& s, uint16_t pattern);
  void (*AnnouncePattern)(System& s, uint16_t pattern);
  void (*EnterPattern)(System& s, uint16_t pattern);
  void (*LeavePattern)(System& s, uint16_t pattern);
};

// State of the default store: one heap block per pattern.
struct DefaultPatternStoreState {
  std::array<uint8_t*, 128> PatternSlots{};
  uint16_t PatternBytes = 0;
};

extern const PatternStore DefaultPatternStore;

}  // namespace dubla

// All pattern memory is reached through this table of nine replaceable operations.
#pragma once

#include <array>
#include <cstdint>

namespace dubla {

struct MusicSystem;

struct PatternStore {
  void (*InitPatterns)(MusicSystem& s, uint16_t count, uint16_t bytesPerPattern);
  void (*FreeAllPatterns)(MusicSystem& s);
  void (*AllocPattern)(MusicSystem& s, uint16_t pattern);
  void (*StorePattern)(MusicSystem& s, uint16_t pattern, const uint8_t* source);
  void (*FreePattern)(MusicSystem& s, uint16_t pattern);
  const uint8_t* (*PatternAddress)(MusicSystem& s, uint16_t pattern);
  void (*AnnouncePattern)(MusicSystem& s, uint16_t pattern);
  void (*EnterPattern)(MusicSystem& s, uint16_t pattern);
  void (*LeavePattern)(MusicSystem& s, uint16_t pattern);
};

// State of the default store: one heap block per pattern.
struct DefaultPatternStoreState {
  std::array<uint8_t*, 128> PatternSlots{};
  uint16_t PatternBytes = 0;
};

extern const PatternStore DefaultPatternStore;

}  // namespace dubla

// The loading front end: format test, status, work buffers.
#pragma once

#include <cstdint>
#include <string_view>

#include "loaders/pattern_store.h"

namespace dubla {

struct MusicSystem;

inline constexpr uint16_t LoadOk = 0;
inline constexpr uint16_t LoadTooManyChannels = 1;
inline constexpr uint16_t LoadBadFile = 2;
inline constexpr uint32_t WorkBufferSize = 8192;
inline constexpr uint32_t PatternBufferSize = 10240;

struct LoaderState {
  uint16_t LoadStatus = 0;
  uint8_t* WorkBuffer = nullptr;
  uint8_t* PatternBuffer = nullptr;
  PatternStore store{};
  DefaultPatternStoreState defaultStore;
};

void LoadModule(MusicSystem& s, std::string_view name);
void LoadModFile(MusicSystem& s, std::string_view name);
void LoadS3mFile(MusicSystem& s, std::string_view name);

}  // namespace dubla

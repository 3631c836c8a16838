// The steps both loaders share: work buffers, the first read, the pattern
// loop, the voice choice and the end of a load.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "player/music_system.h"

namespace dubla {

struct MusicSystem;

inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint16_t ReadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Status 0, both buffers, the file opened and its first headerBytes read into
// WorkBuffer. False (status 2, nothing held) when the open or the read fails.
bool BeginLoad(MusicSystem& s, File& file, std::string_view name, uint32_t headerBytes);

// Releases both buffers and closes the file; the status stays as set.
void AbandonLoad(MusicSystem& s, File& file);

// InitPatterns, then AllocPattern / convert(s, file, p) into PatternBuffer /
// StorePattern for every pattern. False when the store could not provide a
// block: everything is then released.
template <class Convert>
bool LoadPatterns(MusicSystem& s, File& file, Convert convert);

// Voices for n channels: at least 14 active, and the rate code that goes with n.
void ChooseVoices(MusicSystem& s, uint16_t channels);

// Closes the file, releases both buffers and marks the module loaded.
void FinishLoad(MusicSystem& s, File& file);

template <class Convert>
bool LoadPatterns(MusicSystem& s, File& file, Convert convert) {
  const PatternStore& store = s.load.store;
  store.InitPatterns(s, s.song.PatternCount, uint16_t(s.song.SongChannels * BytesPerChannel));
  for (uint16_t p = 0; p < s.song.PatternCount; ++p) {
    store.AllocPattern(s, p);
    if (s.load.LoadStatus != LoadOk) {
      store.FreeAllPatterns(s);
      AbandonLoad(s, file);
      return false;
    }
    convert(s, file, p);
    store.StorePattern(s, p, s.load.PatternBuffer);
  }
  return true;
}

}  // namespace dubla

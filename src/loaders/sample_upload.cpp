// The per-format sample uploads into the card's memory, with their loop and
// end fix-ups: the driver copies the bytes, the loaders know the samples.
#include "loaders/sample_upload.h"

#include <algorithm>

#include "gus/gus.h"
#include "player/music_system.h"

namespace dubla {
namespace {

constexpr uint32_t ChunkBytes = 4096;
constexpr uint8_t SignedBias = 0x80;

struct Chunks {
  uint32_t whole;
  uint32_t rest;
};

Chunks SplitLength(const SampleInfo& info) {
  const uint32_t length = info.length;
  return {length / ChunkBytes, length % ChunkBytes};
}

bool IsEmpty(const SampleInfo& info) { return int32_t(info.length) < 1; }

void ReadChunk(MusicSystem& s, File& file, uint32_t count) {
  s.platform.FileRead(file, s.load.WorkBuffer, count, IoCheck::Checked);
}

// Steps shared by both formats: the start address, an empty sample's three
// zeros, and the whole chunks. Returns false when the sample was empty.
bool BeginSample(MusicSystem& s, File& file, int sample, uint8_t bias) {
  GusState& g = s.gus;
  const SampleInfo& info = s.song.SampleInfo[sample];
  const uint32_t a = g.GusDramNext;
  g.SampleAddress[sample] = a;
  if (IsEmpty(info)) {
    for (uint32_t k = 0; k < 3; ++k) GusPoke(s, a + k, 0);
    g.GusDramNext = a + 2;
    return false;
  }
  for (uint32_t c = 0; c < SplitLength(info).whole; ++c) {
    ReadChunk(s, file, ChunkBytes);
    GusUpload(s, s.load.WorkBuffer, g.GusDramNext, ChunkBytes, bias);
    g.GusDramNext += ChunkBytes;
  }
  return true;
}

uint8_t LoopFirstByte(MusicSystem& s, uint32_t a, const SampleInfo& info) { return GusPeek(s, a + info.loopStart); }

void WriteLoopEndCopies(MusicSystem& s, uint32_t a, const SampleInfo& info, uint8_t b) {
  GusPoke(s, a + info.loopEnd + 1, b);
  GusPoke(s, a + info.loopEnd, b);
}

}  // namespace

void UploadModSample(MusicSystem& s, File& file, int sample) {
  GusState& g = s.gus;
  const SampleInfo& info = s.song.SampleInfo[sample];
  const uint32_t a = g.GusDramNext;
  if (!BeginSample(s, file, sample, 0)) return;
  const uint32_t rest = SplitLength(info).rest;
  if (rest > 0) {
    ReadChunk(s, file, rest);
    GusUpload(s, s.load.WorkBuffer, g.GusDramNext, uint16_t(rest), 0);
    g.GusDramNext += rest;
  }
  if (int32_t(info.loopEnd) > 2) {
    const uint8_t b = LoopFirstByte(s, a, info);
    GusPoke(s, g.GusDramNext, b);
    WriteLoopEndCopies(s, a, info, b);
    g.GusDramNext += 2;
  } else {
    GusPoke(s, g.GusDramNext, 0);
    g.GusDramNext += 1;
    GusPoke(s, g.GusDramNext, 0);
  }
}

void UploadS3mSample(MusicSystem& s, File& file, int sample) {
  GusState& g = s.gus;
  const SampleInfo& info = s.song.SampleInfo[sample];
  const uint32_t a = g.GusDramNext;
  s.platform.FileSeek(file, info.dataOffset, IoCheck::Checked);
  if (!BeginSample(s, file, sample, SignedBias)) return;
  const uint32_t rest = SplitLength(info).rest;
  if (rest > 0) {
    // One byte more than was read goes out: whatever the buffer holds after
    // the chunk. rest + 1 <= ChunkBytes, so it stays inside the buffer.
    ReadChunk(s, file, rest);
    GusUpload(s, s.load.WorkBuffer, g.GusDramNext, uint16_t(rest + 1), SignedBias);
    g.GusDramNext += rest + 1;
  }
  if (info.looped != 0) {
    WriteLoopEndCopies(s, a, info, LoopFirstByte(s, a, info));
    g.GusDramNext += 2;
  } else {
    GusPoke(s, g.GusDramNext, 0);
    GusPoke(s, g.GusDramNext + 1, 0);
    g.GusDramNext += 1;
  }
}

void UploadS3mSamples(MusicSystem& s, File& file) {
  // The instrument count comes from the file; the table has SampleCount entries.
  const int last = std::min<int>(s.song.InstrumentCount, SampleCount - 1);
  for (int i = 1; i <= last; ++i) {
    if (s.song.SampleInfo[i].kind == 1) UploadS3mSample(s, file, i);
  }
}

}  // namespace dubla

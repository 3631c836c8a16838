#include "loaders/load.h"

#include <algorithm>
#include <cstring>

#include "loaders/load_steps.h"
#include "player/music_system.h"

namespace dubla {

namespace {

constexpr uint32_t FormatTagOffset = 44;
constexpr uint8_t S3mTag[4] = {'S', 'C', 'R', 'M'};

void ReleaseBuffers(MusicSystem& s) {
  if (s.load.PatternBuffer != nullptr) s.platform.HeapFree(s.load.PatternBuffer, PatternBufferSize);
  if (s.load.WorkBuffer != nullptr) s.platform.HeapFree(s.load.WorkBuffer, WorkBufferSize);
  s.load.PatternBuffer = nullptr;
  s.load.WorkBuffer = nullptr;
}

// A failed open leaves nothing to close, and closing it would leave a pending code.
void CloseIfOpen(MusicSystem& s, File& file) {
  if (file.open) s.platform.FileClose(file, IoCheck::Unchecked);
}

}  // namespace

void LoadModule(MusicSystem& s, std::string_view name) {
  File file;
  uint8_t tag[4] = {};
  s.platform.FileOpen(file, name, IoCheck::Unchecked);
  s.platform.FileSeek(file, FormatTagOffset, IoCheck::Unchecked);
  s.platform.FileRead(file, tag, sizeof tag, IoCheck::Unchecked);
  const bool failed = s.platform.IoStatus() != 0;
  CloseIfOpen(s, file);
  if (failed) {
    s.load.LoadStatus = LoadBadFile;
    return;
  }
  if (std::memcmp(tag, S3mTag, sizeof tag) == 0)
    LoadS3mFile(s, name);
  else
    LoadModFile(s, name);
}

bool BeginLoad(MusicSystem& s, File& file, std::string_view name, uint32_t headerBytes) {
  s.load.LoadStatus = LoadOk;
  s.load.WorkBuffer = s.platform.HeapAlloc(WorkBufferSize);
  s.load.PatternBuffer = s.platform.HeapAlloc(PatternBufferSize);
  s.platform.FileOpen(file, name, IoCheck::Unchecked);
  s.platform.FileRead(file, s.load.WorkBuffer, headerBytes, IoCheck::Unchecked);
  if (s.platform.IoStatus() == 0) return true;
  s.load.LoadStatus = LoadBadFile;
  AbandonLoad(s, file);
  return false;
}

void AbandonLoad(MusicSystem& s, File& file) {
  ReleaseBuffers(s);
  CloseIfOpen(s, file);
}

void ChooseVoices(MusicSystem& s, uint16_t channels) {
  GusSetActiveVoices(s, int16_t(std::max<uint16_t>(gf1::MinActiveVoices, channels) - 1));
  s.gus.GusRate = GusRateTable[channels];
}

void FinishLoad(MusicSystem& s, File& file) {
  s.platform.FileClose(file, IoCheck::Checked);
  ReleaseBuffers(s);
  s.player.ModuleLoaded = 1;
}

}  // namespace dubla

#include <algorithm>
#include <cstring>

#include "loaders/formats.h"
#include "loaders/load.h"
#include "loaders/load_steps.h"
#include "loaders/sample_upload.h"
#include "player/music_system.h"

namespace dubla {

constexpr std::array<uint8_t, MaxChannels> S3mPanTable = [] {
  std::array<uint8_t, MaxChannels> pans{};
  for (int c = 0; c < MaxChannels; ++c) pans[c] = c % 2 == 0 ? 3 : 12;
  return pans;
}();

namespace {

// S3M commands are letters, A = 1.
constexpr uint8_t Letter(char letter) { return uint8_t(letter - 'A' + 1); }

// Sub-commands of S (the parameter's high nibble).
constexpr uint8_t SFilter = 0x0;
constexpr uint8_t SFinetune = 0x2;
constexpr uint8_t SSetPan = 0x8;
constexpr uint8_t SPatternLoop = 0xB;
constexpr uint8_t SNoteCut = 0xC;
constexpr uint8_t SNoteDelay = 0xD;
constexpr uint8_t SPatternDelay = 0xE;

}  // namespace

// Letters not listed have no equivalent; S is converted by its sub-command.
constexpr std::array<uint8_t, 29> S3mCommandMap = [] {
  std::array<uint8_t, 29> map{};
  map.fill(CmdNone);
  map[Letter('A')] = CmdSetSpeed;
  map[Letter('B')] = CmdPositionJump;
  map[Letter('C')] = CmdPatternBreak;
  map[Letter('D')] = CmdS3mVolumeSlide;
  map[Letter('E')] = CmdS3mPortaDown;
  map[Letter('F')] = CmdS3mPortaUp;
  map[Letter('G')] = CmdTonePorta;
  map[Letter('H')] = CmdVibrato;
  map[Letter('J')] = CmdArpeggio;
  map[Letter('K')] = CmdVibratoSlide;
  map[Letter('L')] = CmdTonePortaSlide;
  map[Letter('O')] = CmdSampleOffset;
  map[Letter('Q')] = CmdRetrigger;
  map[Letter('T')] = CmdSpeedTempo;
  map[Letter('V')] = CmdGlobalVolume;
  map[Letter('X')] = CmdSetPan;
  return map;
}();

CommandParam ConvertS3mCommand(uint8_t command, uint8_t param) {
  if (command == Letter('S')) {
    switch (param >> 4) {
      case SFilter:
      case SSetPan:
      case SNoteCut:
      case SNoteDelay:
      case SPatternDelay:  // as their Exy
        return {CmdExtended, param};
      case SFinetune:
        return {CmdExtended, uint8_t(ExtFinetune << 4 | (param & 15))};
      case SPatternLoop:
        return {CmdExtended, uint8_t(ExtPatternLoop << 4 | (param & 15))};
      default:
        return {CmdExtraFinePortaDown, param};  // does nothing as a cell command
    }
  }
  const uint8_t mapped = command < S3mCommandMap.size() ? S3mCommandMap[command] : command;
  // Letters without an equivalent become an E0y, which does nothing.
  if (mapped == CmdNone) return {CmdExtended, uint8_t(command & 15)};
  return {mapped, param};
}

namespace {

constexpr uint32_t S3mHeaderBytes = 500;
constexpr uint32_t S3mOrdersOffset = 96;
constexpr uint32_t S3mChannelSettingsOffset = 64;
constexpr uint8_t S3mPanTableFollows = 252;
constexpr uint32_t S3mInstrumentBytes = sizeof(SampleInfo);
constexpr uint32_t PackedPatternLimit = WorkBufferSize;
constexpr int MaxInstruments = SampleCount - 1;  // record 0 stands for no instrument
constexpr uint16_t DefaultTempo = 125;
constexpr uint8_t NameLength = 27;

// What the header tells beyond the song model, kept for the rest of the load.
struct S3mHeader {
  uint16_t ordNum = 0;
  uint16_t insNum = 0;
  uint16_t patNum = 0;
  std::array<uint16_t, SampleCount> instrumentPara{};
  std::array<uint16_t, MaxPatterns> patternPara{};
  std::array<bool, MaxPatterns> PatternUsed{};
};

// Header tables usually sit within the first 500 bytes; those that reach
// past them are read from the file.
void ReadHeaderTable(MusicSystem& s, File& file, uint32_t offset, uint32_t count, uint8_t* dest) {
  if (offset + count <= S3mHeaderBytes) {
    std::memcpy(dest, s.load.WorkBuffer + offset, count);
    return;
  }
  s.platform.FileSeek(file, offset, IoCheck::Checked);
  s.platform.FileRead(file, dest, count, IoCheck::Checked);
}

void ReadParapointers(MusicSystem& s, File& file, uint32_t offset, uint16_t count, uint16_t* dest) {
  uint8_t bytes[2 * MaxPatterns];
  ReadHeaderTable(s, file, offset, 2u * count, bytes);
  for (int i = 0; i < count; ++i) dest[i] = ReadLe16(bytes + 2 * i);
}

void ReadOrders(MusicSystem& s, File& file, S3mHeader& h) {
  Song& song = s.song;
  // Only the first MaxOrders orders fit the order list.
  const uint16_t kept = std::min<uint16_t>(h.ordNum, song.OrderList.size());
  ReadHeaderTable(s, file, S3mOrdersOffset, kept, song.OrderList.data());
  song.SongLength = 1;
  for (uint16_t k = 1; k < kept; ++k) {
    if (song.OrderList[k] == OrderEnd) {
      song.SongLength = k;
      break;
    }
  }
  int highest = 0;
  for (uint16_t k = 0; k < song.SongLength && k < kept; ++k) {
    const uint8_t v = song.OrderList[k];
    if (v >= MaxPatterns) continue;
    h.PatternUsed[v] = true;
    highest = std::max<int>(highest, v);
  }
  song.PatternCount = uint16_t(highest + 1);
}

void ReadPans(MusicSystem& s, File& file, const S3mHeader& h) {
  const uint8_t* settings = s.load.WorkBuffer + S3mChannelSettingsOffset;
  s.song.ChannelPan = S3mPanTable;
  if (s.load.WorkBuffer[53] != S3mPanTableFollows) return;
  const uint32_t offset = S3mOrdersOffset + h.ordNum + 2u * h.insNum + 2u * h.patNum;
  uint8_t pans[MaxChannels];
  ReadHeaderTable(s, file, offset, MaxChannels, pans);
  for (int c = 0; c < MaxChannels; ++c) {
    if (pans[c] & 0x20)
      s.song.ChannelPan[c] = pans[c] & 15;
    else
      s.song.ChannelPan[c] = settings[c] & 8 ? 12 : 3;
  }
}

uint16_t CountSongChannels(const uint8_t* settings) {
  for (int c = MaxChannels - 1; c >= 0; --c)
    if (settings[c] < 16) return uint16_t(c + 1);
  return 1;
}

void ReadS3mHeader(MusicSystem& s, File& file, S3mHeader& h) {
  const uint8_t* header = s.load.WorkBuffer;
  Song& song = s.song;
  h.ordNum = ReadLe16(header + 32);
  h.insNum = ReadLe16(header + 34);
  h.patNum = ReadLe16(header + 36);
  ReadOrders(s, file, h);
  song.InitialSpeed = header[49];
  song.InitialTempo = header[50] != 0 ? header[50] : DefaultTempo;  // tempo 0 would divide by zero
  song.InstrumentCount = std::min<uint16_t>(h.insNum, MaxInstruments);
  ReadParapointers(s, file, S3mOrdersOffset + h.ordNum, song.InstrumentCount, h.instrumentPara.data());
  // Patterns the file stores no parapointer for stay at 0: empty.
  ReadParapointers(s, file, S3mOrdersOffset + h.ordNum + 2u * h.insNum, std::min(song.PatternCount, h.patNum),
                   h.patternPara.data());
  ReadPans(s, file, h);
  song.SongChannels = CountSongChannels(header + S3mChannelSettingsOffset);
  song.UsedChannels = 0;
  song.SongFormat = FormatS3m;
}

void FixName(SampleInfo& record) {
  std::memmove(record.name + 1, record.name, NameLength);
  record.name[0] = NameLength;
  uint8_t* text = record.name + 1;
  uint8_t* end = std::find(text, text + NameLength, 0);
  std::fill(end, text + NameLength, 0);
}

void FixLoop(SampleInfo& record) {
  if (record.flags & 1) record.looped = 1;
  if (record.loopStart == record.loopEnd) record.looped = 0;
  if (record.kind != 1) record.length = record.loopStart = record.loopEnd = record.dataOffset = 0;
  // The upload's loop fix-up writes at loopEnd: keep it inside the sample.
  if (record.looped == 0) return;
  record.loopEnd = std::min(record.loopEnd, record.length);
  if (record.loopStart >= record.loopEnd) record.looped = 0;
}

void ReadInstruments(MusicSystem& s, File& file, const S3mHeader& h) {
  for (SampleInfo& record : s.song.SampleInfo) {
    record = SampleInfo{};
    record.name[0] = NameLength;
  }
  s.gus.SampleAddress.fill(0);
  for (int i = 0; i < s.song.InstrumentCount; ++i) {
    SampleInfo& record = s.song.SampleInfo[i + 1];
    s.platform.FileSeek(file, uint32_t(h.instrumentPara[i]) * 16, IoCheck::Checked);
    s.platform.FileRead(file, &record, S3mInstrumentBytes, IoCheck::Checked);
    FixName(record);
    record.dataOffset = (uint32_t(record.dataPara[0]) << 16 | ReadLe16(record.dataPara + 1)) * 16;
    FixLoop(record);
  }
}

// Bytes a packed entry carries after its what-byte.
uint32_t EntryBytes(uint8_t what) { return (what & 0x20 ? 2 : 0) + (what & 0x40 ? 1 : 0) + (what & 0x80 ? 2 : 0); }

void UnpackEntry(MusicSystem& s, uint8_t what, const uint8_t* data, int row) {
  Song& song = s.song;
  const uint8_t channel = what & 31;
  if (channel >= song.SongChannels) return;  // read past and dropped
  PatternCell& cell = reinterpret_cast<PatternCell*>(s.load.PatternBuffer)[row * song.SongChannels + channel];
  if (what & 0x20) {
    cell.note = data[0];
    cell.instrument = data[1];
    song.UsedChannels = std::max<uint16_t>(song.UsedChannels, channel);
    data += 2;
  }
  if (what & 0x40) cell.volume = *data++;
  if (what & 0x80) {
    const CommandParam converted = ConvertS3mCommand(data[0], data[1]);
    cell.command = converted.command;
    cell.param = converted.param;
  }
}

void UnpackRows(MusicSystem& s, const uint8_t* data, uint32_t size) {
  uint32_t at = 0;
  int row = 0;
  while (at < size) {
    const uint8_t what = data[at++];
    if (what == 0) {
      if (++row >= RowsPerPattern) return;
      continue;
    }
    if (EntryBytes(what) > size - at) return;  // an entry cut off by the end of the data ends the pattern
    UnpackEntry(s, what, data + at, row);
    at += EntryBytes(what);
  }
}

void ConvertS3mPattern(MusicSystem& s, File& file, const S3mHeader& h, uint16_t pattern) {
  auto* cells = reinterpret_cast<PatternCell*>(s.load.PatternBuffer);
  // Unused patterns get empty cells too, so that the store never holds leftovers.
  std::fill(cells, cells + RowsPerPattern * s.song.SongChannels, EmptyCell);
  const uint16_t para = h.patternPara[pattern];
  if (!h.PatternUsed[pattern] || para == 0) return;
  uint8_t lengthBytes[2];
  s.platform.FileSeek(file, uint32_t(para) * 16, IoCheck::Checked);
  s.platform.FileRead(file, lengthBytes, 2, IoCheck::Checked);
  const uint32_t size = std::min<uint32_t>(ReadLe16(lengthBytes), PackedPatternLimit);
  s.platform.FileRead(file, s.load.WorkBuffer, size, IoCheck::Checked);
  UnpackRows(s, s.load.WorkBuffer, size);
}

}  // namespace

void LoadS3mFile(MusicSystem& s, std::string_view name) {
  File file;
  if (!BeginLoad(s, file, name, S3mHeaderBytes)) return;
  S3mHeader h;
  ReadS3mHeader(s, file, h);
  ReadInstruments(s, file, h);
  const auto convert = [&h](MusicSystem& sys, File& f, uint16_t p) { ConvertS3mPattern(sys, f, h, p); };
  if (!LoadPatterns(s, file, convert)) return;
  UploadS3mSamples(s, file);
  s.song.UsedChannels += 1;
  ChooseVoices(s, s.song.UsedChannels);
  FinishLoad(s, file);
}

}  // namespace dubla

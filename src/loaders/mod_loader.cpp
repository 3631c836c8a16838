#include <algorithm>
#include <cstring>

#include "loaders/formats.h"
#include "loaders/load.h"
#include "loaders/load_steps.h"
#include "loaders/sample_upload.h"
#include "player/music_system.h"

namespace dubla {

constexpr std::array<uint16_t, 60> ModPeriodTable = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906, 856, 808, 762, 720, 678, 640, 604, 570,
    538,  508,  480,  453,  428,  404,  381,  360,  339,  320,  302, 285, 269, 254, 240, 226, 214, 202, 190, 180,
    170,  160,  151,  143,  135,  127,  120,  113,  107,  101,  95,  90,  85,  80,  75,  71,  67,  63,  60,  56};

constexpr std::array<uint8_t, 60> ModNoteTable = [] {
  std::array<uint8_t, 60> notes{};
  for (int i = 0; i < 60; ++i) notes[i] = uint8_t((2 + i / 12) * 16 + i % 12);
  return notes;
}();

constexpr std::array<uint8_t, MaxChannels> ModPanTable = [] {
  std::array<uint8_t, MaxChannels> pans{};
  constexpr uint8_t group[4] = {3, 12, 12, 3};
  for (int c = 0; c < MaxChannels; ++c) pans[c] = group[c % 4];
  return pans;
}();

namespace {

constexpr uint32_t ModHeaderBytes = 1084;
constexpr uint32_t ModTagOffset = 1080;
constexpr uint32_t ModSampleHeaderBytes = 30;
constexpr uint32_t ModFileBytesPerChannel = 256;  // 64 rows of 4 bytes
constexpr int ModSampleRecords = 32;              // records uploaded: 0 to 31
constexpr uint16_t ModSpeed = 6;
constexpr uint16_t ModTempo = 125;

// Offsets that differ between the 31- and the 15-instrument layout.
struct ModLayout {
  uint16_t instruments;
  uint32_t songLength;
  uint32_t orders;
  uint32_t patterns;
};
constexpr ModLayout Layout31{31, 950, 952, 1084};
constexpr ModLayout Layout15{15, 470, 472, 600};

struct ModTag {
  uint16_t status;
  uint16_t channels;
  const ModLayout* layout;
};

// The tag's digits read the way the run-time reads an integer: leading
// blanks, an optional sign, then digits to the end.
struct TagNumber {
  bool valid = false;
  int value = 0;
};

TagNumber ReadTagNumber(const uint8_t* text, int count) {
  TagNumber n;
  int i = 0;
  while (i < count && text[i] == ' ') ++i;
  bool negative = false;
  if (i < count && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == count) return n;
  for (; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return n;
    n.value = n.value * 10 + (text[i] - '0');
  }
  if (negative) n.value = -n.value;
  n.valid = true;
  return n;
}

ModTag ReadModTag(const uint8_t* tag) {
  if (std::memcmp(tag, "M.K.", 4) == 0 || std::memcmp(tag, "M!K!", 4) == 0) return {LoadOk, 4, &Layout31};
  TagNumber n;
  if (std::memcmp(tag + 1, "CHN", 3) == 0)
    n = ReadTagNumber(tag, 1);
  else if (std::memcmp(tag + 2, "CH", 2) == 0)
    n = ReadTagNumber(tag, 2);
  else
    return {LoadOk, 4, &Layout15};
  if (!n.valid) return {LoadOk, MaxChannels, &Layout31};
  // A count of none or fewer is a damaged tag, not a song of no channels.
  if (n.value <= 0) return {LoadBadFile, 0, &Layout31};
  if (n.value > MaxChannels) return {LoadTooManyChannels, 0, &Layout31};
  return {LoadOk, uint16_t(n.value), &Layout31};
}

void ReadModSampleHeader(SampleInfo& record, const uint8_t* header) {
  record.name[0] = 22;
  std::memcpy(record.name + 1, header, 22);
  record.length = 2u * ReadBe16(header + 22);
  record.fineTune = header[24];
  // Finetune is a nibble; damaged files carry bits above it.
  record.c4Speed = FinetuneRate[header[24] & 15];
  record.volume = header[25];
  const uint32_t loopStart = 2u * ReadBe16(header + 26);
  const uint32_t loopLength = 2u * ReadBe16(header + 28);
  // A loop that starts at or past the end has nothing left to play.
  if (loopLength < 3 || loopStart >= record.length) return;
  record.looped = 1;
  record.loopStart = loopStart;
  record.loopEnd = std::min(loopStart + loopLength, record.length);
}

void ReadModSampleHeaders(MusicSystem& s, const uint8_t* header) {
  for (SampleInfo& record : s.song.SampleInfo) {
    record = SampleInfo{};
    record.c4Speed = FinetuneRate[0];
  }
  for (int i = 1; i <= s.song.InstrumentCount; ++i)
    ReadModSampleHeader(s.song.SampleInfo[i], header + 20 + ModSampleHeaderBytes * (i - 1));
}

void ConvertModPattern(MusicSystem& s, File& file, uint16_t /*pattern*/) {
  const uint16_t channels = s.song.SongChannels;
  s.platform.FileRead(file, s.load.WorkBuffer, channels * ModFileBytesPerChannel, IoCheck::Checked);
  auto* cells = reinterpret_cast<PatternCell*>(s.load.PatternBuffer);
  for (int i = 0; i < RowsPerPattern * channels; ++i) cells[i] = ConvertModCell(s.load.WorkBuffer + 4 * i);
}

constexpr int Distance(int a, int b) { return a > b ? a - b : b - a; }

// Nearest entry of the period table for every 12-bit period.
constexpr std::array<uint8_t, 4096> ModNoteByPeriod = [] {
  std::array<uint8_t, 4096> notes{};
  for (int period = 1; period < 4096; ++period) {
    int best = 0;
    for (int i = 1; i < 60; ++i)  // periods fall with i, so <= hands a tie to the higher note
      if (Distance(period, ModPeriodTable[i]) <= Distance(period, ModPeriodTable[best])) best = i;
    notes[period] = ModNoteTable[best];
  }
  notes[0] = NoNote;
  return notes;
}();

}  // namespace

uint8_t ModNoteFromPeriod(uint16_t period) { return ModNoteByPeriod[period & 0x0FFF]; }

PatternCell ConvertModCell(const uint8_t* b) {
  PatternCell cell{};
  cell.note = ModNoteFromPeriod(uint16_t((b[0] & 0x0F) << 8 | b[1]));
  cell.instrument = uint8_t((b[0] & 0xF0) | b[2] >> 4);
  cell.volume = 255;
  cell.command = b[2] & 0x0F;
  cell.param = b[3];
  // An empty effect must not read as an arpeggio.
  if (cell.command == 0 && cell.param == 0) cell.command = CmdNone;
  return cell;
}

void LoadModFile(MusicSystem& s, std::string_view name) {
  File file;
  if (!BeginLoad(s, file, name, ModHeaderBytes)) return;
  const uint8_t* header = s.load.WorkBuffer;
  const ModTag tag = ReadModTag(header + ModTagOffset);
  s.song.InstrumentCount = tag.layout->instruments;
  if (tag.status != LoadOk) {
    s.load.LoadStatus = tag.status;
    return AbandonLoad(s, file);
  }
  const ModLayout& layout = *tag.layout;
  Song& song = s.song;
  std::memcpy(song.OrderList.data(), header + layout.orders, 128);
  if (layout.patterns != ModHeaderBytes) s.platform.FileSeek(file, layout.patterns, IoCheck::Checked);
  song.SongLength = header[layout.songLength];
  song.SongChannels = song.UsedChannels = tag.channels;

  const uint8_t highest = *std::max_element(song.OrderList.begin(), song.OrderList.begin() + 128);
  song.PatternCount = uint16_t(highest + 1);
  if (highest >= MaxPatterns) {
    s.load.LoadStatus = LoadBadFile;
    return AbandonLoad(s, file);
  }
  song.ChannelPan = ModPanTable;
  song.InitialSpeed = ModSpeed;
  song.InitialTempo = ModTempo;
  song.SongFormat = FormatMod;
  ChooseVoices(s, tag.channels);

  ReadModSampleHeaders(s, header);
  if (!LoadPatterns(s, file, ConvertModPattern)) return;
  for (int i = 0; i < ModSampleRecords; ++i) UploadModSample(s, file, i);
  FinishLoad(s, file);
}

}  // namespace dubla

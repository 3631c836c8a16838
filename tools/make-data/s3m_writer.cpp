#include "s3m_writer.h"

#include <algorithm>
#include <stdexcept>

namespace makedata {
namespace {

constexpr size_t HeaderSize = 96;
constexpr size_t InstrumentHeaderSize = 80;
constexpr uint8_t DefaultPanFlag = 0xFC;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
  std::copy_n(text.begin(), std::min(text.size(), size), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Grows the file to the next 16-byte paragraph and returns its number.
uint16_t NextParagraph(std::vector<uint8_t>& out) {
  out.resize((out.size() + 15) / 16 * 16);
  if (out.size() / 16 > 0xFFFF) throw std::runtime_error("module grew past what parapointers reach");
  return static_cast<uint16_t>(out.size() / 16);
}

// A pattern in the file's packed row form, without its length word.
std::vector<uint8_t> PackPattern(const Pattern& pattern) {
  std::vector<uint8_t> out;
  for (const auto& row : pattern) {
    for (size_t ch = 0; ch < row.size(); ++ch) {
      const Cell& c = row[ch];
      uint8_t what = static_cast<uint8_t>(ch);
      if (c.note != 255 || c.instrument != 0) what |= 0x20;
      if (c.volume != 255) what |= 0x40;
      if (c.command != 0) what |= 0x80;
      if (what == ch) continue;
      out.push_back(what);
      if (what & 0x20) {
        out.push_back(c.note);
        out.push_back(c.instrument);
      }
      if (what & 0x40) out.push_back(c.volume);
      if (what & 0x80) {
        out.push_back(c.command);
        out.push_back(c.param);
      }
    }
    out.push_back(0);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> WriteS3m(const std::string& title, const Song& song, const std::vector<Instrument>& instruments) {
  // Orders end with the 255 marker; ScreamTracker keeps the count even.
  std::vector<uint8_t> orders = song.orders;
  orders.push_back(255);
  if (orders.size() % 2) orders.push_back(255);

  const size_t insNum = instruments.size();
  const size_t patNum = song.patterns.size();
  const size_t insTable = HeaderSize + orders.size();
  const size_t patTable = insTable + 2 * insNum;
  const size_t panTable = patTable + 2 * patNum;

  std::vector<uint8_t> out(panTable + 32, 0);
  PutText(out, 0, title, 27);
  out[28] = 0x1A;
  out[29] = 16;  // S3M module
  Put16(out, 32, static_cast<uint32_t>(orders.size()));
  Put16(out, 34, static_cast<uint32_t>(insNum));
  Put16(out, 36, static_cast<uint32_t>(patNum));
  Put16(out, 40, 0x1320);  // written as ScreamTracker 3.20 writes its files
  Put16(out, 42, 2);       // unsigned samples
  PutText(out, 44, "SCRM", 4);
  out[48] = 64;  // global volume
  out[49] = Speed;
  out[50] = Tempo;
  out[51] = 0x80 | 48;  // stereo, master volume 48
  out[53] = DefaultPanFlag;
  // Channel settings: left channels count 0.., right ones 8..; the rest off.
  std::fill_n(out.begin() + 64, 32, 255);
  uint8_t left = 0, right = 8;
  for (size_t ch = 0; ch < Channels; ++ch) out[64 + ch] = song.pans[ch] < 8 ? left++ : right++;
  std::copy(orders.begin(), orders.end(), out.begin() + static_cast<std::ptrdiff_t>(HeaderSize));
  for (size_t ch = 0; ch < Channels; ++ch) out[panTable + ch] = static_cast<uint8_t>(0x20 | song.pans[ch]);

  std::vector<size_t> headerAt;
  for (size_t i = 0; i < insNum; ++i) {
    Put16(out, insTable + 2 * i, NextParagraph(out));
    headerAt.push_back(out.size());
    out.resize(out.size() + InstrumentHeaderSize);
  }
  for (size_t p = 0; p < patNum; ++p) {
    Put16(out, patTable + 2 * p, NextParagraph(out));
    const std::vector<uint8_t> packed = PackPattern(song.patterns[p]);
    const size_t at = out.size();
    out.resize(at + 2 + packed.size());
    Put16(out, at, static_cast<uint32_t>(packed.size() + 2));  // the length counts its own word
    std::copy(packed.begin(), packed.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 2));
  }
  for (size_t i = 0; i < insNum; ++i) {
    const Instrument& ins = instruments[i];
    const uint16_t para = NextParagraph(out);
    const size_t h = headerAt[i];
    out[h] = 1;  // sample
    PutText(out, h + 1, ins.name, 12);
    out[h + 13] = 0;  // paragraph bits 16..23
    Put16(out, h + 14, para);
    Put32(out, h + 16, static_cast<uint32_t>(ins.data.size()));
    Put32(out, h + 20, ins.looped ? ins.loopStart : 0);
    Put32(out, h + 24, ins.looped ? ins.loopEnd : 0);
    out[h + 28] = ins.volume;
    out[h + 31] = ins.looped ? 1 : 0;
    Put32(out, h + 32, ins.c4Speed);
    PutText(out, h + 48, ins.name, 27);
    PutText(out, h + 76, "SCRS", 4);
    out.insert(out.end(), ins.data.begin(), ins.data.end());
  }
  return out;
}

}  // namespace makedata

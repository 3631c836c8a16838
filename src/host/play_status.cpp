#include "host/play_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "system.h"

namespace host {

namespace {

// Level 0 to 8 as one column.
const char* const BlockLevels[9] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                    "\u2585", "\u2586", "\u2587", "\u2588"};
const char* const AsciiLevels[9] = {" ", ".", ":", "-", "=", "+", "*", "#", "@"};
constexpr int MinBarColumns = 10;
constexpr uint8_t VoiceStopped = 0x01;  // bit 0 of a GF1 voice's control register

std::string Clock(double seconds) {
  const long s = long(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// Text of known width: each piece counts its own columns.
struct Columns {
  std::string text;
  int width = 0;
  void Add(const std::string& ascii) {
    text += ascii;
    width += int(ascii.size());
  }
  void AddGlyph(const char* glyph) {
    text += glyph;
    ++width;
  }
};

}  // namespace

StatusMoment TakeStatusMoment(dubla::System& s, double elapsed, double total) {
  StatusMoment m;
  m.order = s.seq.SongOrder;
  m.orders = s.song.SongLength;
  m.row = s.seq.SongRow;
  m.pattern = s.song.OrderList[s.seq.SongOrder];
  m.elapsed = elapsed;
  m.total = total;
  const int used = std::min<int>(s.song.UsedChannels, dubla::MaxChannels);
  machine::Gf1* card = s.pc.gf1();
  for (int c = 0; c < used; ++c) {
    if (card) {
      // What the voice sounds like now: silent once stopped, else its
      // logarithmic volume, ramps and all, the top 48 dB of it (256 steps
      // of the card's volume are about 6 dB, one glyph of the meter).
      const machine::Gf1::Voice& v = card->VoiceState(c);
      m.levels.push_back(v.control & VoiceStopped ? 0 : uint8_t(std::clamp((int(v.volume) - 2048) / 32, 0, 64)));
    } else {
      const dubla::ChannelState& ch = s.channels[c];
      m.levels.push_back(ch.volumeWord == 0 ? 0 : uint8_t(std::min<int>(ch.volume, 64)));
    }
  }
  return m;
}

std::string ProgressBar(double fraction, int width, bool utf8) {
  const int inner = std::max(1, width - 7);  // "[" "]" and " 100%"
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int filled = int(std::lround(fraction * inner));
  std::string bar = "[";
  for (int i = 0; i < inner; ++i) bar += i < filled ? (utf8 ? "\u2588" : "#") : (utf8 ? "\u2591" : ".");
  char percent[8];
  std::snprintf(percent, sizeof percent, "] %3d%%", int(fraction * 100));
  return bar + percent;
}

std::string StatusLine(const StatusMoment& m, int width, bool utf8) {
  char gain[32] = "";
  if (m.gainDb) std::snprintf(gain, sizeof gain, "  %+g dB", *m.gainDb + 0.0);  // never "-0"
  char head[112];
  std::snprintf(head, sizeof head, "ord %3d/%-3d row %2d pat %3d  %s / %s%s%s", m.order, m.orders, m.row, m.pattern,
                Clock(m.elapsed).c_str(), m.total > 0 ? Clock(m.total).c_str() : "?:??", gain,
                m.paused ? "  paused  " : "  ");
  Columns line;
  line.Add(head);
  const int channels = int(m.levels.size());
  const int room = width - line.width;
  // The bar gets what the channels leave, but never less than its minimum.
  const int shown = std::clamp(room - MinBarColumns - 2, 0, channels);
  const int barWidth = room - shown - (shown > 0 ? 2 : 0);
  if (barWidth >= MinBarColumns && m.total > 0) {
    const std::string bar = ProgressBar(m.elapsed / m.total, barWidth, utf8);
    line.text += bar;
    line.width += barWidth;
  }
  if (shown > 0) {
    line.Add("  ");
    const char* const* glyphs = utf8 ? BlockLevels : AsciiLevels;
    for (int c = 0; c < shown; ++c) line.AddGlyph(glyphs[std::clamp((m.levels[c] * 8 + 63) / 64, 0, 8)]);
  }
  return line.text;
}

}  // namespace host

#include "dubla_play/play_status.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "hardware/gf1_registers.h"
#include "system.h"

namespace dubla_play {

namespace {

// Level 0 to 8 as one column.
const char* const BlockLevels[9] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                    "\u2585", "\u2586", "\u2587", "\u2588"};
const char* const AsciiLevels[9] = {" ", ".", ":", "-", "=", "+", "*", "#", "@"};
constexpr int MinBarColumns = 10;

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

double SongClock::At(int order, int row, uint64_t rowEntered, uint64_t heard) {
  if (const std::optional<uint64_t> known = times_.At(order, row)) {
    base_ = *known;
    baseAt_ = rowEntered;
  }
  const int64_t at = int64_t(base_) + (int64_t(heard) - int64_t(baseAt_));
  return machine::ClocksToSeconds(uint64_t(std::max<int64_t>(at, 0)));
}

uint8_t ChannelLevel(dubla::System& s, int channel) {
  if (machine::Gf1* card = s.pc.gf1()) {
    // What the voice sounds like now: silent once stopped, else its
    // logarithmic volume, ramps and all, the top 48 dB of it (256 steps of
    // the card's volume are about 6 dB, one glyph of the meter).
    const machine::Gf1::Voice& v = card->VoiceState(channel);
    return v.control & gf1::Stopped ? 0 : uint8_t(std::clamp((int(v.volume) - 2048) / 32, 0, 64));
  }
  const dubla::ChannelState& ch = s.channels[size_t(channel)];
  return ch.volumeWord == 0 ? 0 : uint8_t(std::min<int>(ch.volume, 64));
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

namespace {

// The line's text fields, longest form first; -1 leaves a field out.
enum Field { Paused, Loop, File, Position, Pace, Time, Gain, FieldCount };
struct Layout {
  std::array<int, FieldCount> form;
  const char* gap;
  bool complete;  // every field shown, in some form
};
constexpr Layout Layouts[] = {
    {{0, 0, 0, 0, 0, 0, 0}, "  ", true}, {{0, 0, 1, 0, 1, 0, 0}, "  ", true},    {{1, 1, 1, 1, 1, 1, 1}, " ", true},
    {{1, 1, 1, 1, 2, 1, 1}, " ", true},  {{1, 1, -1, 1, -1, 1, -1}, " ", false}, {{1, 1, -1, 2, -1, 2, -1}, " ", false},
};
// Channels the bar leaves room for before the text takes a shorter form.
constexpr int WantedChannels = 8;

std::string Format(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::array<std::vector<std::string>, FieldCount> Forms(const StatusMoment& m) {
  const std::string total = m.total > 0 ? Clock(m.total) : "?:??";
  std::array<std::vector<std::string>, FieldCount> forms;
  if (m.paused) forms[Paused] = {"paused", "||"};
  if (m.loop) forms[Loop] = {"loop", "lp"};
  if (m.files > 1) forms[File] = {Format("file %d/%d", m.file, m.files), Format("%d/%d", m.file, m.files)};
  forms[Position] = {Format("ord %3d/%-3d row %2d pat %3d", m.order, m.orders, m.row, m.pattern),
                     Format("o%d/%d r%d", m.order, m.orders, m.row), Format("o%d r%d", m.order, m.row)};
  forms[Pace] = {Format("speed %2d tempo %3d", m.speed, m.tempo), Format("sp %d bpm %d", m.speed, m.tempo),
                 Format("%d/%d", m.speed, m.tempo)};
  // The time played beside the song's own where jumps or loops set them apart.
  const std::string played =
      m.played >= 0 && std::abs(m.played - m.elapsed) >= 1 ? " (played " + Clock(m.played) + ")" : "";
  forms[Time] = {Clock(m.elapsed) + " / " + total + played, Clock(m.elapsed) + "/" + total, Clock(m.elapsed)};
  if (m.gainDb) forms[Gain] = {Format("%+g dB", *m.gainDb + 0.0)};  // + 0.0: never "-0"
  return forms;
}

std::string Text(const std::array<std::vector<std::string>, FieldCount>& forms, const Layout& layout) {
  std::string text;
  for (int f = 0; f < FieldCount; ++f) {
    const int form = layout.form[size_t(f)];
    if (form < 0 || forms[size_t(f)].empty()) continue;
    if (!text.empty()) text += layout.gap;
    text += forms[size_t(f)][size_t(std::min<int>(form, int(forms[size_t(f)].size()) - 1))];
  }
  return text;
}

}  // namespace

std::string StatusLine(const StatusMoment& m, int width, bool utf8) {
  const auto forms = Forms(m);
  const int channels = int(m.levels.size());
  // The richest complete text that leaves the bar and some channels their
  // room, else the richest that fits at all, else the shortest cut to fit.
  const int wanted =
      (m.total > 0 ? MinBarColumns + 2 : 0) + (channels > 0 ? std::min(channels, WantedChannels) + 2 : 0);
  std::string head;
  for (const int need : {wanted, 0}) {
    for (const Layout& layout : Layouts) {
      const std::string text = Text(forms, layout);
      if (int(text.size()) + need > width || (need > 0 && !layout.complete)) continue;
      head = text;
      break;
    }
    if (!head.empty()) break;
  }
  if (head.empty()) head = Text(forms, Layouts[std::size(Layouts) - 1]).substr(0, size_t(std::max(width, 0)));
  Columns line;
  line.Add(head);
  const int room = width - line.width - 2;
  // The bar gets what the channels leave, but never less than its minimum.
  const int shown = std::clamp(room - (m.total > 0 ? MinBarColumns + 2 : 0), 0, channels);
  const int barWidth = room - shown - (shown > 0 ? 2 : 0);
  if (barWidth >= MinBarColumns && m.total > 0) {
    line.Add("  ");
    line.text += ProgressBar(m.elapsed / m.total, barWidth, utf8);
    line.width += barWidth;
  }
  if (shown > 0) {
    line.Add("  ");
    const char* const* glyphs = utf8 ? BlockLevels : AsciiLevels;
    for (int c = 0; c < shown; ++c)
      line.AddGlyph(m.muted >> c & 1 ? "x" : glyphs[std::clamp((m.levels[size_t(c)] * 8 + 63) / 64, 0, 8)]);
  }
  return line.text;
}

}  // namespace dubla_play

/*
 * Describes a module as a ModuleInfo and writes that out as text or JSON. DescribeModule takes the
 * counts and instruments from the loaded song, but title and variant from the file's raw bytes.
 * AnalyseModule loads a song, has it described, then plays it on virtual time to fill in end and
 * times. InfoText and InfoJson print the length from end, so they need a ModuleInfo that has been
 * through that second step; the file field is for the caller to set.
 */
#include "dubla_play/play_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>

#include "files/interrupt_signal.h"
#include "machine/text_screen.h"
#include "system.h"

namespace dubla_play {

namespace {

// Sizes and offsets in the module file, in bytes; both titles start at offset 0.
constexpr size_t ModTitleBytes = 20;
constexpr size_t S3mTitleBytes = 28;
constexpr size_t ModTagOffset = 1080;
constexpr size_t S3mTrackerOffset = 40;

// Text stored in a module: up to a NUL, control codes shown as blanks,
// trailing blanks dropped, code page 437 to UTF-8.
std::string ModuleText(const uint8_t* bytes, size_t count) {
  // Control codes become blanks before the trim, so those at the end go with the trailing blanks.
  // The count bounds the loop, because a text that fills its field has no NUL.
  std::string raw;
  for (size_t i = 0; i < count && bytes[i] != 0; ++i) raw += bytes[i] < 0x20 ? ' ' : char(bytes[i]);
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  return machine::Cp437ToUtf8(raw);
}

// Empty when the file ends before the field does: the MOD tag needs at least 1080 + 4 = 1084
// bytes.
std::string Field(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  if (bytes.size() < at + count) return {};
  return ModuleText(bytes.data() + at, count);
}

std::string ModVariant(const std::vector<uint8_t>& bytes, int instruments) {
  // A module of 15 instruments has no tag, and what lies at that offset is other data.
  if (instruments == 15) return "15 instruments";
  return Field(bytes, ModTagOffset, 4);
}

// The tracker named by the high nibble of the S3M's "made with" word.
constexpr const char* Trackers[] = {nullptr,           "Scream Tracker", "Imago Orpheus",
                                    "Impulse Tracker", "Schism Tracker", "OpenMPT"};

std::string S3mTracker(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < S3mTrackerOffset + 2) return {};
  // Stored low byte first: bytes 20 13 (hex) make 0x1320, whose high nibble 1 picks Scream Tracker
  // and whose rest prints as 3.20.
  const unsigned version = unsigned(bytes[S3mTrackerOffset] | bytes[S3mTrackerOffset + 1] << 8);
  const unsigned kind = version >> 12;
  char text[48];
  // Leaves before the table is used, as its entry 0 is a null pointer. Kinds past the table's end
  // are shown as the whole word in hex.
  if (kind == 0) return {};
  if (kind >= std::size(Trackers))
    std::snprintf(text, sizeof text, "tracker %04x", version);
  else
    std::snprintf(text, sizeof text, "%s %u.%02x", Trackers[kind], version >> 8 & 0x0F, version & 0xFF);
  return text;
}

// The order and row keys are left out, not set to zero, for an end that has no position; EndText
// goes by the same flag.
nlohmann::ordered_json EndJson(const SongEnd& end) {
  nlohmann::ordered_json j{{"reason", TextOf(end.reason).name}};
  if (TextOf(end.reason).atPosition) {
    j["order"] = end.order;
    j["row"] = end.row;
  }
  return j;
}

std::string EndText(const SongEnd& end) {
  const EndReasonText& t = TextOf(end.reason);
  if (!t.atPosition) return t.text;
  char text[80];
  std::snprintf(text, sizeof text, "%s order %u row %u", t.text, end.order, end.row);
  return text;
}

}  // namespace

double Seconds(uint64_t clocks) { return machine::ClocksToSeconds(clocks); }

std::string FormatDuration(double seconds) {
  // Rounded to whole milliseconds before it is split, so that a carry reaches the minutes: 59.9996
  // s is 60000 ms and prints as 1:00.000, not 0:60.000. Negative times count as 0.
  const long ms = std::lround(std::max(0.0, seconds) * 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

ModuleInfo DescribeModule(const dubla::System& s, const std::vector<uint8_t>& bytes) {
  const dubla::Song& song = s.song;
  ModuleInfo info;
  const bool s3m = song.SongFormat == dubla::FormatS3m;
  info.format = s3m ? "S3M" : "MOD";
  info.variant = s3m ? S3mTracker(bytes) : ModVariant(bytes, song.InstrumentCount);
  info.title = Field(bytes, 0, s3m ? S3mTitleBytes : ModTitleBytes);
  info.channels = song.SongChannels;
  info.usedChannels = song.UsedChannels;
  info.orders = song.SongLength;
  info.patterns = song.PatternCount;
  // Slots are counted from 1, so the index is also the instrument's number; the cap keeps it below
  // SampleCount.
  const int count = std::min<int>(song.InstrumentCount, dubla::SampleCount - 1);
  for (int i = 1; i <= count; ++i) {
    const dubla::SampleInfo& r = song.SampleInfo[i];
    // The name's first byte is its length and the text follows. The length is held to the room
    // there is, so a wrong one cannot read past the array.
    const size_t nameLength = std::min<size_t>(r.name[0], sizeof r.name - 1);
    info.instruments.push_back(InstrumentInfo{i, ModuleText(r.name + 1, nameLength), r.length, r.loopStart, r.loopEnd,
                                              r.looped != 0, r.volume, r.c4Speed});
  }
  return info;
}

std::optional<ModuleInfo> AnalyseModule(const std::vector<uint8_t>& bytes, unsigned loops, std::string& why,
                                        uint64_t maxClocks) {
  std::unique_ptr<ModulePlayback> song = ModulePlayback::Load(bytes, machine::Gf1Config{.present = false}, why);
  if (!song) return std::nullopt;
  ModuleInfo info = DescribeModule(song->system(), bytes);
  // The longest an analysis may run, in clocks. A caller's own limit can shorten it but not extend
  // it, so a song that never ends by itself still stops here.
  const auto analysisClocks = uint64_t(MaxAnalysisSeconds * machine::PitHz);
  // Without a time limit, a song played for ever is described by one pass.
  song->Start({.loops = loops == 0 && maxClocks == 0 ? 1 : loops,
               .maxClocks = maxClocks == 0 ? analysisClocks : std::min(maxClocks, analysisClocks)});
  // Played in steps of one virtual second, so that Ctrl+C is noticed between steps.
  while (song->RunTo(song->Elapsed() + machine::PitHz)) {
    if (files::Interrupted()) return why = "interrupted", std::nullopt;
  }
  info.end = song->End();
  info.times = song->Times();
  song->Stop();
  return info;
}

std::string FormatLine(const ModuleInfo& info) {
  std::string line = info.format;
  if (!info.variant.empty()) line += " (" + info.variant + ")";
  line += ", " + std::to_string(info.channels) + " channels";
  // For example "S3M (Scream Tracker 3.20), 16 channels, 9 used".
  if (info.usedChannels != info.channels) line += ", " + std::to_string(info.usedChannels) + " used";
  return line;
}

std::string InfoText(const ModuleInfo& info) {
  std::string out = info.file + "\n";
  const auto line = [&out](const char* label, const std::string& value) {
    char head[24];
    // Two blanks and a label padded to 12 make 14 characters, so the values line up; the longest
    // label, instruments, has 11.
    std::snprintf(head, sizeof head, "  %-12s", label);
    out += head + value + "\n";
  };
  line("title", "\"" + info.title + "\"");
  line("format", FormatLine(info));
  line("orders", std::to_string(info.orders));
  line("patterns", std::to_string(info.patterns));
  line("instruments", std::to_string(info.instruments.size()));
  line("length", FormatDuration(Seconds(info.end.clocks)) + " (" + EndText(info.end) + ")");
  for (const InstrumentInfo& m : info.instruments) {
    // Wholly empty slots are not listed, though the count above includes them. A slot with a name
    // and no sample stays, as such names often carry a message.
    if (m.length == 0 && m.name.empty()) continue;
    char text[160];
    std::snprintf(text, sizeof text, "  %3d %-28s %7u bytes", m.number, ("\"" + m.name + "\"").c_str(), m.length);
    out += text;
    if (m.looped) {
      std::snprintf(text, sizeof text, "  loop %u-%u", m.loopStart, m.loopEnd);
      out += text;
    }
    std::snprintf(text, sizeof text, "  volume %u  %u Hz\n", m.volume, m.c4Speed);
    out += text;
  }
  return out;
}

std::string InfoJson(const ModuleInfo& info) {
  // Unlike InfoText, this lists empty slots too, so the array is as long as the "instruments"
  // count.
  nlohmann::ordered_json instruments = nlohmann::ordered_json::array();
  for (const InstrumentInfo& m : info.instruments) {
    instruments.push_back({{"number", m.number},
                           {"name", m.name},
                           {"length", m.length},
                           {"loop_start", m.loopStart},
                           {"loop_end", m.loopEnd},
                           {"looped", m.looped},
                           {"volume", m.volume},
                           {"c4_speed", m.c4Speed}});
  }
  // The ordered type keeps the keys as written here. The length is rounded to milliseconds:
  // 185.2504 becomes 185.25.
  const nlohmann::ordered_json j{{"file", info.file},
                                 {"format", info.format},
                                 {"variant", info.variant},
                                 {"title", info.title},
                                 {"channels", info.channels},
                                 {"used_channels", info.usedChannels},
                                 {"orders", info.orders},
                                 {"patterns", info.patterns},
                                 {"instruments", info.instruments.size()},
                                 {"instrument_list", instruments},
                                 {"length_seconds", std::round(Seconds(info.end.clocks) * 1000) / 1000},
                                 {"end", EndJson(info.end)}};
  // An indent of -1 puts the object on one line. File names may hold bytes that are not UTF-8; the
  // replace handler substitutes them where dump would otherwise throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ErrorJson(const std::string& file, const std::string& error) {
  return nlohmann::ordered_json{{"file", file}, {"error", error}}.dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace dubla_play

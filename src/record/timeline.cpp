#include "record/timeline.h"

#include <cinttypes>

#include "system.h"

namespace record {

std::string ModeName(uint8_t mode) {
  char name[8];
  std::snprintf(name, sizeof name, "%02Xh", mode);
  return name;
}

Timeline::Timeline(std::FILE* out, dubla::System& s) : out_(out), system_(s) {
  constexpr std::string_view Header = "time_ms\tevent\torder\trow\tdetail\n";
  std::fputs(Header.data(), out_);
  bytes_ = Header.size();
  s.events.mode = [this](uint8_t mode) { Write("mode", ModeName(mode)); };
  s.events.position = [this] { Write("row", ""); };
  s.events.palette = [this](std::string_view what) { Write("palette", what); };
  s.events.step = [this](int step) { Write("step", std::to_string(step)); };
  Write("mode", ModeName(s.pc.vga().Mode()));
}

void Timeline::Exit(int code) { Write("exit", std::to_string(code)); }

// Milliseconds with three decimals: 50 ms apart stays exact to the clock.
void Timeline::Write(std::string_view event, std::string_view detail) {
  const uint64_t now = system_.pc.Now();
  const uint64_t micros = now * 1000000 / machine::PitHz;
  const int written = std::fprintf(out_, "%" PRIu64 ".%03" PRIu64 "\t%.*s\t%u\t%u\t%.*s\n", micros / 1000,
                                   micros % 1000, int(event.size()), event.data(), unsigned(system_.seq.SongOrder),
                                   unsigned(system_.seq.SongRow), int(detail.size()), detail.data());
  if (written > 0) bytes_ += uint64_t(written);
}

}  // namespace record

// The show in the page. Live, it runs as the desktop program does: paced by
// the sound the page has played, each picture put on the canvas when its
// moment is heard. On virtual time it runs as fast as the page can, for the
// self-test (console text, the card's frames, exit code) and for a picture
// of a given moment.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "font/font.h"
#include "host/console_capture.h"
#include "host/show_runner.h"
#include "live/live_pacer.h"
#include "page.h"
#include "platform/exit_codes.h"
#include "show/pictures.h"
#include "system.h"

namespace {

// Each wake-up of the page costs the browser a task and the program a
// rewind of its stack: the machine runs on a tenth of a second at a time
// (above the lead the page asks for), pictures due meanwhile aside.
constexpr double RefillSeconds = 0.1;

// The pacer's host: the page's sound as the clock (or, without sound, the
// page's own clock, which pauses too), the canvas, and the page's stop.
class PageHost : public live::PacerHost {
 public:
  explicit PageHost(machine::Pc& pc) : pc_(pc) {}

  double Lead(uint64_t now) override {
    if (machine::Gf1* card = pc_.gf1()) card->RenderTo(now);
    return dubla_page_lead_seconds();
  }

  double Seconds() override { return emscripten_get_now() / 1000; }

  // Back to the browser meanwhile: the page draws, the sound plays on.
  void SleepUntil(double seconds) override {
    emscripten_sleep(std::max(8u, unsigned(std::ceil(std::max(0.0, seconds - Seconds()) * 1000))));
  }

  void Present(const live::LiveFrame& frame, uint64_t) override { web::PageCanvas().Show(frame.vga, frame.text); }

  bool QuitRequested() override { return dubla_page_stop_requested() != 0; }

 private:
  machine::Pc& pc_;
};

// On virtual time: the picture of the first scan-out at or after a moment.
class MomentPicture : public machine::FrameSink {
 public:
  explicit MomentPicture(uint64_t at) : at_(at) {}
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override {
    if (shown_ || time < at_) return;
    shown_ = true;
    web::PageCanvas().Show(vga, text);
  }

 private:
  uint64_t at_;
  bool shown_ = false;
};

struct Show {
  host::ShowOptions options;
  std::optional<host::ShowRunner> runner;
  host::ConsoleCapture console;
  dubla::Bytes data;
};

void Prepare(Show& show) {
  show.runner.emplace(show.options);
  dubla::System& s = show.runner->system();
  s.platform.AddMemoryFile(std::string(dubla::DataFileName), show.data);
  s.pc.vga().SetFont(font::VgaFont.data());
  s.pc.text().SetConsoleSink(&show.console);
}

}  // namespace

extern "C" {

// A show of this data file ("dubla.dat").
EMSCRIPTEN_KEEPALIVE Show* dubla_show_new(const uint8_t* data, size_t size) {
  Show* show = new Show;
  show->data.assign(data, data + size);
  return show;
}

EMSCRIPTEN_KEEPALIVE void dubla_show_delete(Show* show) { delete show; }

// The bytes at the front of the data file that hold its module.
EMSCRIPTEN_KEEPALIVE uint32_t dubla_show_module_bytes() { return dubla::ModuleRegionSize; }

// Runs the whole show live; `lead` is how far, in seconds, the emulated PC
// may run ahead of what is heard. The page's stop ends it with 130. Returns
// the exit code.
EMSCRIPTEN_KEEPALIVE int dubla_show_play(Show* show, double lead) {
  Prepare(*show);
  dubla::System& s = show->runner->system();
  web::PageSound sound;
  if (machine::Gf1* card = s.pc.gf1()) card->SetAudioSink(&sound);
  PageHost pageHost(s.pc);
  live::LivePacer pacer(pageHost, lead + RefillSeconds, RefillSeconds);
  show->runner->SetFrameSink(&pacer);
  const host::ShowOutcome outcome = show->runner->Run();
  const bool stopped = pageHost.QuitRequested();
  if (!stopped) {
    pageHost.Lead(s.pc.Now());
    sound.Drain();
    dubla_page_audio_end();
    pacer.Finish(s.pc.vga(), s.pc.text(), s.pc.Now(), 0);
  }
  if (machine::Gf1* card = s.pc.gf1()) card->SetAudioSink(nullptr);
  return stopped ? dubla::ExitInterrupted : outcome.exitCode;
}

// Runs the show on virtual time, handing the card's frames over as they are
// made; with `pictureMs` >= 0 it stops at that moment and shows its picture.
// Returns the exit code (124 at the moment).
EMSCRIPTEN_KEEPALIVE int dubla_show_run_fast(Show* show, double pictureMs) {
  if (pictureMs >= 0) show->options.maxSeconds = std::max(pictureMs / 1000, 1e-9);
  Prepare(*show);
  dubla::System& s = show->runner->system();
  web::CardSound sound;
  if (machine::Gf1* card = s.pc.gf1()) card->SetAudioSink(&sound);
  MomentPicture picture(uint64_t(show->options.maxSeconds * double(machine::PitHz)));
  if (pictureMs >= 0) show->runner->SetFrameSink(&picture);
  const host::ShowOutcome outcome = show->runner->Run();
  if (machine::Gf1* card = s.pc.gf1()) {
    card->RenderTo(s.pc.Now());
    card->SetAudioSink(nullptr);
  }
  return outcome.exitCode;
}

// The canvas `steps` times 480 rows high (the page has made it so).
EMSCRIPTEN_KEEPALIVE void dubla_page_steps(int steps) { web::PageCanvas().SetSteps(steps); }

// Every text line the show wrote, UTF-8.
EMSCRIPTEN_KEEPALIVE const char* dubla_show_console(Show* show) { return show->console.Text().c_str(); }

}  // extern "C"

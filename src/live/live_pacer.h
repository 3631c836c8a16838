// Paces the emulated PC to what the host plays: virtual time may run ahead
// of the moment being heard by a target lead and no more (the host thread
// sleeps meanwhile), and every scanned-out picture is shown when its moment
// is heard.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

#include "machine/text_screen.h"
#include "machine/vga.h"

namespace live {

// A scanned-out picture waiting for its moment.
struct LiveFrame {
  uint64_t time = 0;
  machine::Vga vga;
  machine::TextScreen text;
};

// What the pacer needs of the host.
class PacerHost {
 public:
  virtual ~PacerHost() = default;
  // Sends the sound made up to `now` to the output and says how far `now`
  // is ahead of the moment being heard, in seconds (never negative).
  virtual double Lead(uint64_t now) = 0;
  // The host's monotonic clock, in seconds.
  virtual double Seconds() = 0;
  // Sleeps until the clock reads `seconds` (at once if it has passed).
  virtual void SleepUntil(double seconds) = 0;
  // `heard` is the virtual moment being heard as the frame goes out.
  virtual void Present(const LiveFrame& frame, uint64_t heard) = 0;
  // Handles the host's events; true once the user has asked to end the program.
  virtual bool QuitRequested() = 0;
};

class LivePacer : public machine::FrameSink {
 public:
  // Longest single sleep, so the user's quit is seen promptly: more than a
  // scan-out, whose wait is then one sleep.
  static constexpr double MaxSleepSeconds = 0.020;
  // A picture falling due this close to the moment the pacer would give the
  // machine back ends the wait instead, so one wake-up serves both; the
  // lead moves by no more than this.
  static constexpr double MergeSeconds = 0.002;

  // `refillSeconds`: once at the target, the machine waits until the lead
  // is this much below it and then runs on to the target in one go: fewer,
  // longer wake-ups, for a host where each one costs (a web page). A
  // picture falling due meanwhile still ends the wait; a sleep may then
  // last as long as a refill.
  LivePacer(PacerHost& host, double targetLeadSeconds, double refillSeconds = 0)
      : host_(host),
        targetLead_(targetLeadSeconds),
        refill_(refillSeconds),
        maxSleep_(std::max(MaxSleepSeconds, refillSeconds)) {}

  // Throws dubla::ProgramExit{dubla::ExitInterrupted} once the user asks to end.
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override;

  // After the show has ended at `now`: the screen as left is shown at its
  // moment, the pictures and sound still due play out, then the screen stays
  // `lingerSeconds`. Returns false if the user ended it early.
  bool Finish(const machine::Vga& vga, const machine::TextScreen& text, uint64_t now, double lingerSeconds);

  size_t Pending() const { return pending_.size(); }

 private:
  // False once the user asks to end.
  bool PaceTo(uint64_t now, double targetLead);
  void Keep(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time);
  void PresentHeard(uint64_t heard);

  PacerHost& host_;
  double targetLead_;
  double refill_;
  double maxSleep_;
  std::deque<std::shared_ptr<const LiveFrame>> pending_;
  // The newest picture kept, to tell a changed one: the same copy as the
  // last one pending until it is shown.
  std::shared_ptr<const LiveFrame> last_;
};

// The pacing clock without an audio device: the host's monotonic clock.
// After a stall (virtual time fallen behind) it picks up from where the
// machine is instead of racing to catch up.
class HostClock {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double MaxBehindSeconds = 0.1;

  double Lead(uint64_t now) { return Lead(now, Clock::now()); }
  double Lead(uint64_t now, Clock::time_point host);

 private:
  bool started_ = false;
  uint64_t anchorVirtual_ = 0;
  Clock::time_point anchorHost_;
};

}  // namespace live

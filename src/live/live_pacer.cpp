#include "live/live_pacer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "hardware/vga.h"
#include "machine/pc.h"
#include "platform/platform.h"

namespace live {

namespace {

bool SameText(const machine::TextScreen& a, const machine::TextScreen& b) {
  for (int row = 0; row < machine::TextScreen::Rows; ++row)
    for (int col = 0; col < machine::TextScreen::Columns; ++col)
      if (a.Char(row, col) != b.Char(row, col) || a.Attribute(row, col) != b.Attribute(row, col)) return false;
  return true;
}

// Everything the picture is made of.
bool SamePicture(const LiveFrame& f, const machine::Vga& vga, const machine::TextScreen& text) {
  if (f.vga.Mode() != vga.Mode() || !f.vga.SameColours(vga)) return false;
  const std::span<const uint8_t> a = f.vga.ScannedLines(), b = vga.ScannedLines();
  if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return false;
  for (uint8_t i = 0; i < machine::Vga::CrtcCount; ++i)
    if (f.vga.Crtc(i) != vga.Crtc(i)) return false;
  if (vga.Mode() == vga::GraphicsMode)
    return std::memcmp(f.vga.VideoMemory(), vga.VideoMemory(), machine::Vga::VideoMemorySize) == 0;
  return SameText(f.text, text);
}

uint64_t ClocksIn(double s) { return uint64_t(s * double(machine::PitHz)); }

}  // namespace

void LivePacer::OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  Keep(vga, text, time);
  if (!PaceTo(time, targetLead_)) throw dubla::ProgramExit{dubla::ExitInterrupted};
}

bool LivePacer::Finish(const machine::Vga& vga, const machine::TextScreen& text, uint64_t now, double lingerSeconds) {
  Keep(vga.Settled(), text, now);  // the frame in progress is not the screen as left
  if (!PaceTo(now, 0)) return false;
  const double end = host_.Seconds() + lingerSeconds;
  for (double t = host_.Seconds(); t < end; t = host_.Seconds()) {
    if (host_.QuitRequested()) return false;
    host_.SleepUntil(std::min(end, t + MaxSleepSeconds));
  }
  return true;
}

void LivePacer::Keep(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) {
  if (last_ && SamePicture(*last_, vga, text)) return;
  last_ = std::make_shared<const LiveFrame>(LiveFrame{time, vga, text});
  pending_.push_back(last_);
}

// Sleeps while virtual time is further ahead of what is heard than the
// target, showing each picture as its moment comes. Each sleep lasts to the
// nearer of the two moments, counted from when the lead was read.
bool LivePacer::PaceTo(uint64_t now, double targetLead) {
  constexpr double MinSleepSeconds = 0.0005;  // never a busy loop on a clock that stands still
  // Returning this much early lets a picture due just before the target
  // moment end the wait; at the end (target 0) the sound plays out in full.
  const double early = targetLead > 0 ? MergeSeconds : 0;
  const double refill = targetLead > 0 ? refill_ : 0;  // at the end, the lead only falls to 0
  for (;;) {
    if (host_.QuitRequested()) return false;
    const double lead = host_.Lead(now);
    const double readAt = host_.Seconds();
    const uint64_t heard = now - std::min(now, ClocksIn(lead));
    PresentHeard(heard);
    const double toTarget = lead - targetLead;
    const double toPicture = pending_.empty() ? std::numeric_limits<double>::infinity()
                                              : machine::ClocksToSeconds(pending_.front()->time - heard);
    const bool atTarget = toTarget <= early;
    if (atTarget && toPicture > toTarget + MergeSeconds) return true;
    const double wait = toPicture <= toTarget + refill + MergeSeconds ? toPicture : toTarget + refill;
    host_.SleepUntil(readAt + std::clamp(wait, MinSleepSeconds, maxSleep_));
  }
}

// Shows the newest picture whose moment has come; older ones are skipped.
void LivePacer::PresentHeard(uint64_t heard) {
  size_t due = 0;
  while (due < pending_.size() && pending_[due]->time <= heard) ++due;
  if (due == 0) return;
  host_.Present(*pending_[due - 1], heard);
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(due));
}

double HostClock::Lead(uint64_t now, Clock::time_point host) {
  if (!started_) {
    started_ = true;
    anchorVirtual_ = now;
    anchorHost_ = host;
  }
  const double heard =
      double(anchorVirtual_) + std::chrono::duration<double>(host - anchorHost_).count() * double(machine::PitHz);
  const double lead = (double(now) - heard) / double(machine::PitHz);
  if (lead < -MaxBehindSeconds) {
    anchorVirtual_ = now;
    anchorHost_ = host;
    return 0;
  }
  return std::max(lead, 0.0);
}

}  // namespace live

// Runs the show on a fresh emulated PC, as the programs and the tests need it:
// the data file, a heap limit, the card or none, and a virtual-time limit.
//
//   host::ShowRunner runner(options);       // throws std::runtime_error if --data is unreadable
//                                           // (the one-line reason, name first)
//   runner.system().pc.text().SetConsoleSink(&console);   // attach sinks as wanted
//   runner.SetFrameSink(&frames);
//   host::ShowOutcome outcome = runner.Run();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "machine/vga.h"

namespace dubla {
struct System;
}

namespace host {

struct ShowOptions {
  std::string dataPath;    // read into memory as "dubla.dat"; empty: the file in the current folder
  uint64_t heapLimit = 0;  // bytes of free conventional memory; 0: no limit
  bool card = true;        // false: a PC without the sound card
  double maxSeconds = 0;   // virtual seconds before the run is cut off; 0: no limit
};

// The longest time limit taken: virtual clocks stay far from overflowing.
inline constexpr double MaxShowSeconds = 1e7;

struct ShowOutcome {
  int exitCode = 0;  // the show's own, dubla::ExitTimeLimit, or 128 + the signal that stopped it
  bool timeLimitReached = false;
  bool stopped = false;  // the stop check said so
};

class ShowRunner : private machine::FrameSink {
 public:
  explicit ShowRunner(const ShowOptions& options);
  ~ShowRunner() override;
  ShowRunner(const ShowRunner&) = delete;
  ShowRunner& operator=(const ShowRunner&) = delete;

  dubla::System& system() { return *system_; }
  // Gets every scan-out while the show runs.
  void SetFrameSink(machine::FrameSink* sink) { frames_ = sink; }
  // Asked at every scan-out (70 times a virtual second); true ends the run
  // there (Ctrl+C, a closed pipe).
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
  // Runs the show once, to its exit or to the time limit.
  ShowOutcome Run();

 private:
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t time) override;

  std::unique_ptr<dubla::System> system_;
  machine::FrameSink* frames_ = nullptr;
  std::function<bool()> stop_;
  uint64_t limitClocks_ = 0;
};

}  // namespace host

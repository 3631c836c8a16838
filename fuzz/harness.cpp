#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/show_runner.h"
#include "system.h"

namespace dubla::fuzz {

namespace {

constexpr const char* ModuleName = "module.dat";

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

ModuleOutcome PlayModule(const uint8_t* data, size_t size, double seconds, uint64_t heapLimit) {
  ModuleOutcome outcome;
  auto s = std::make_unique<System>();
  DiscardAudio audio;
  if (s->pc.gf1() != nullptr) s->pc.gf1()->SetAudioSink(&audio);
  s->platform.SetReportSink([](std::string_view) {});
  if (heapLimit > 0) s->platform.SetHeapLimit(heapLimit);
  s->platform.AddMemoryFile(ModuleName, Bytes(data, data + size));
  s->events.position = [&outcome] { ++outcome.rowsPlayed; };
  try {
    GusDetect(*s);
    GusReset(*s);
    PlayerInit(*s);
    LoadModule(*s, ModuleName);
    outcome.status = s->load.LoadStatus;
    outcome.loaded = s->player.ModuleLoaded != 0;
    if (outcome.loaded != (outcome.status == LoadOk)) Broken("ModuleLoaded disagrees with LoadStatus");
    if (s->load.WorkBuffer != nullptr || s->load.PatternBuffer != nullptr) Broken("work buffers kept after the load");
    if (outcome.loaded) {
      PlayerStart(*s);
      s->pc.AdvanceTo(s->pc.Now() + uint64_t(seconds * double(machine::PitHz)));
      StopMusic(*s);
      if (s->platform.HeapBlocks() != 0) Broken("heap blocks left after StopMusic");
      if (s->platform.GetVector(0x08) != s->player.SavedTimerVector) Broken("timer vector not restored");
    } else if (s->platform.HeapBlocks() != 0) {
      Broken("heap blocks left after a failed load");
    }
  } catch (const ProgramExit& e) {
    outcome.exitCode = e.code;
  }
  if (s->pc.gf1() != nullptr) s->pc.gf1()->SetAudioSink(nullptr);
  return outcome;
}

ShowOutcome RunDataFile(const uint8_t* data, size_t size, double seconds) {
  host::ShowOptions options;
  options.maxSeconds = seconds;
  host::ShowRunner runner(options);
  System& s = runner.system();
  DiscardAudio audio;
  if (s.pc.gf1() != nullptr) s.pc.gf1()->SetAudioSink(&audio);
  s.platform.SetReportSink([](std::string_view) {});
  s.platform.AddMemoryFile(std::string(DataFileName), Bytes(data, data + size));
  const host::ShowOutcome run = runner.Run();
  if (s.pc.gf1() != nullptr) s.pc.gf1()->SetAudioSink(nullptr);
  return {run.exitCode, run.timeLimitReached};
}

}  // namespace dubla::fuzz

// The show's drawing on the host: a plasma frame (computed, and drawn over
// the emulated bus), a full-screen keyed copy, a flash.
#include <benchmark/benchmark.h>

#include "show/palette.h"
#include "show/pictures.h"
#include "show/plasma.h"
#include "system.h"

namespace {

dubla::SystemConfig NoCard() {
  dubla::SystemConfig c;
  c.pc.gf1.present = false;
  return c;
}

void PlasmaFrame(benchmark::State& state) {
  const dubla::SineTableBytes sine = dubla::BuildSineTable();
  std::vector<uint8_t> video(65536);
  uint16_t p = 255, q = 0, r = 0;
  for (auto _ : state) {
    dubla::ComputePlasmaFrame(video.data(), sine, ++p, q += 2, r += 3);
    benchmark::DoNotOptimize(video.data());
  }
  state.SetItemsProcessed(state.iterations() * 16000);  // cells
}
BENCHMARK(PlasmaFrame);

// The same frames drawn into the emulated PC: the writes' bus time charged a
// row at a time, the beam taking its lines as it passes.
void PlasmaDrawnOverTheBus(benchmark::State& state) {
  dubla::System s(NoCard());
  dubla::SetGraphicsMode(s);
  const dubla::SineTableBytes sine = dubla::BuildSineTable();
  uint16_t p = 255, q = 0, r = 0;
  for (auto _ : state) dubla::DrawPlasmaFrame(s, sine, ++p, q += 2, r += 3);
  state.SetItemsProcessed(state.iterations() * 16000);  // cells
}
BENCHMARK(PlasmaDrawnOverTheBus);

void KeyedCopyFullScreen(benchmark::State& state) {
  dubla::System s(NoCard());
  dubla::SetGraphicsMode(s);
  std::vector<uint8_t> source(64000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7);
  for (auto _ : state) {
    dubla::CopyRectKeyed(s, 0, 0, 319, 199, 0, 0, dubla::TransparentColor, source.data());
    benchmark::DoNotOptimize(s.platform.VideoMemory());
  }
  state.SetItemsProcessed(state.iterations() * 64000);  // pixels
}
BENCHMARK(KeyedCopyFullScreen);

void Flash(benchmark::State& state) {
  dubla::System s(NoCard());
  dubla::SetGraphicsMode(s);
  for (auto _ : state) dubla::FlashIn(s);
  state.SetItemsProcessed(state.iterations() * 63 * 769);  // port writes
}
BENCHMARK(Flash);

}  // namespace

BENCHMARK_MAIN();

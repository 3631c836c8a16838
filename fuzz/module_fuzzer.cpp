// libFuzzer entry: the input is a module file, played by the system directly
// (whose own promises the harness checks) and through the C API a program
// linking libdubla uses: open, read, seek, read, close.
#include "dubla/dubla.h"
#include "harness.h"

namespace {

void ThroughTheApi(const uint8_t* data, size_t size) {
  dubla_module* song = nullptr;
  if (dubla_open(data, size, &song, nullptr, 0) != DUBLA_OK) return;
  int16_t frames[2 * 4096];
  for (int i = 0; i < 8; ++i) dubla_read_s16(song, 44100, 4096, frames);
  dubla_seek_seconds(song, 0.5);
  dubla_read_s16(song, 22050, 4096, frames);
  dubla_close(song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dubla::fuzz::PlayModule(data, size, 2.0);
  ThroughTheApi(data, size);
  return 0;
}

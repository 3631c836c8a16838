// libFuzzer entry: the input is the whole data file of the show.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The warning screen takes 10 s; the rest is loading and the first scenes.
  dubla::fuzz::RunDataFile(data, size, 14.0);
  return 0;
}

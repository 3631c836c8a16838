// libFuzzer entry: the input is a module file.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dubla::fuzz::PlayModule(data, size, 2.0);
  return 0;
}

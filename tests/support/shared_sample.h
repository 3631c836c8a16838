// An S3M whose instruments all point at one sample's data: little to read,
// the sample uploaded once per instrument.
#pragma once

#include "support/module_builder.h"

namespace dubla::testing {

inline Bytes SharedSampleS3m(int instruments, uint32_t sampleBytes) {
  S3mFile f;
  f.instruments.assign(size_t(instruments), S3mInstrument{.length = 0});
  f.instruments[0] = S3mInstrument{.length = sampleBytes};
  Bytes b = f.Build();
  const auto header = [&](int i) {
    const size_t at = 96 + f.orders.size() + 2 * size_t(i);
    return size_t(b[at] | b[at + 1] << 8) * 16;
  };
  const size_t first = header(0);
  for (int i = 1; i < instruments; ++i) {
    const size_t h = header(i);
    std::copy(b.begin() + long(first) + 13, b.begin() + long(first) + 20, b.begin() + long(h) + 13);
  }
  return b;
}

}  // namespace dubla::testing

// Inputs packed with gzip, xz, bzip2 or zstd, as module archives keep them:
// told by their first bytes and unpacked through the libraries made for
// them, with the same cap as an unpacked input, counted on what comes out
// (a compression bomb stops there).
//
//   if (files::PackingOf(bytes) != files::Packing::None &&
//       !files::Unpack(bytes, files::MaxInputBytes(kind), why)) report why
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace files {

enum class Packing : uint8_t { None, Gzip, Xz, Bzip2, Zstd };

Packing PackingOf(const std::vector<uint8_t>& bytes);
const char* PackingName(Packing packing);  // "gzip"

// `bytes` replaced by what they unpack to, every stream of them in turn;
// false, with the reason, for damaged data, more than `maxBytes`, or Ctrl+C
// (files::Interrupted) while it runs.
bool Unpack(std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string& why);

}  // namespace files

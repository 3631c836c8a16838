#include "support/committed_file.h"

#include <cstdlib>

#include "support/files.h"

namespace support {

std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("DUBLA_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

const std::vector<uint8_t>& CommittedFile() {
  static const std::vector<uint8_t> bytes = support::ReadBytes(SourcePath("data/dubla.dat"));
  return bytes;
}

}  // namespace support

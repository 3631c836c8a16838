#include "support/committed_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace contenttest {

std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("DUBLA_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

const std::vector<uint8_t>& CommittedFile() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(SourcePath("data/dubla.dat"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

}  // namespace contenttest

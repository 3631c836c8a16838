// dubla-make-data OUT: writes the show's own data file, every byte from code.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "make_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dubla-make-data OUT.dat\n", stderr);
    return 2;
  }
  std::vector<uint8_t> file;
  std::string error;
  if (!makedata::MakeDataFile(file, error)) {
    std::fprintf(stderr, "dubla-make-data: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "dubla-make-data: %s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}

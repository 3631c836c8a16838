// Build-time tool: turns a gzip-compressed PSF console font into the C++
// source of the window's built-in code page 437 font.
//   dubla-font-embed FONT.psf.gz OUT.cpp
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "font/font.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dubla-font-embed FONT.psf.gz OUT.cpp\n");
    return 2;
  }
  gzFile in = gzopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "dubla-font-embed: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> psf;
  uint8_t chunk[4096];
  int n;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) psf.insert(psf.end(), chunk, chunk + n);
  // gzread returns 0 at the end of the data and a negative number on an error, so `n` tells which
  // of the two ended the loop.
  const bool readFailed = n < 0;
  gzclose(in);
  font::Font8x16 font{};
  std::string error;
  // The output is opened only after this has passed, so a bad font leaves an existing OUT.cpp as
  // it was.
  if (readFailed || !font::Cp437FontFromPsf(psf, font, error)) {
    std::fprintf(stderr, "dubla-font-embed: %s: %s\n", argv[1], readFailed ? "damaged gzip data" : error.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "dubla-font-embed: cannot write %s\n", argv[2]);
    return 1;
  }
  // The generated file needs the include: a const at namespace scope stays private to its source
  // file unless an extern declaration came before it.
  std::fprintf(out, "// Generated from %s.\n#include \"font/font.h\"\n\nnamespace font {\n\nconst Font8x16 VgaFont = {",
               argv[1]);
  // Sixteen bytes to a line puts one glyph on each, 256 lines in all.
  for (size_t i = 0; i < font.size(); ++i) std::fprintf(out, "%s0x%02X,", i % 16 ? " " : "\n    ", font[i]);
  std::fprintf(out, "\n};\n\n}  // namespace font\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

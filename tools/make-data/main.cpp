// dubla-make-data OUT: writes the show's own data file, every byte from code.
#include <cstdio>
#include <fstream>
#include <string>

#include "artwork.h"
#include "data_file.h"
#include "s3m_writer.h"

namespace {

datafile::Picture ToPicture(const makedata::Canvas& canvas, const makedata::Palette& palette) {
  datafile::Picture p;
  p.palette = palette;
  p.pixels = canvas.pixels;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dubla-make-data OUT.dat\n", stderr);
    return 2;
  }
  const std::vector<uint8_t> module =
      makedata::WriteS3m("dubla - peel the beat", makedata::Compose(), makedata::SynthesiseInstruments());
  // All three records carry picture 0's palette: the show draws every picture with it.
  const makedata::Palette palette = makedata::ShowPalette();
  const datafile::Pictures pictures = {ToPicture(makedata::DrawBackdrop(), palette),
                                       ToPicture(makedata::DrawCollageSheet(), palette),
                                       ToPicture(makedata::DrawTitleSheet(), palette)};
  std::vector<uint8_t> file;
  std::string error;
  if (!datafile::Build(module, pictures, file, error)) {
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
  std::printf("%s: module %zu bytes, file %zu bytes\n", argv[1], module.size(), file.size());
  return 0;
}

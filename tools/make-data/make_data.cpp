#include "make_data.h"

#include "artwork.h"
#include "data_file.h"
#include "s3m_writer.h"

namespace makedata {
namespace {

datafile::Picture ToPicture(const Canvas& canvas, const Palette& palette) {
  datafile::Picture p;
  p.palette = palette;
  p.pixels = canvas.pixels;
  return p;
}

}  // namespace

std::vector<uint8_t> MakeModule() { return WriteS3m("dubla - peel the beat", Compose(), SynthesiseInstruments()); }

bool MakeDataFile(std::vector<uint8_t>& file, std::string& error) {
  // All three records carry picture 0's palette: the show draws every picture with it.
  const Palette palette = ShowPalette();
  const datafile::Pictures pictures = {ToPicture(DrawBackdrop(), palette), ToPicture(DrawCollageSheet(), palette),
                                       ToPicture(DrawTitleSheet(), palette)};
  return datafile::Build(MakeModule(), pictures, file, error);
}

}  // namespace makedata

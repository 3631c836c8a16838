#include "record/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "files/output_file.h"

namespace record {

namespace {

// Frames are large flat areas: the fastest compression is nearly as small.
constexpr int CompressionLevel = 1;
constexpr png_uint_32 ScanPixelsPerUnitX = 6, ScanPixelsPerUnitY = 5;

// The picture's rows, top first, as 8-bit RGB or as indices into a palette.
struct Picture {
  const uint8_t* rows;
  int width, height;
  const std::array<uint8_t, 768>* palette;  // null for RGB
};

// libpng's writes go through the output file, which keeps the first failure.
void WriteBytes(png_structp png, png_bytep data, size_t size) {
  if (!static_cast<files::OutputFile*>(png_get_io_ptr(png))->Write(data, size)) png_error(png, "write failed");
}
void FlushNothing(png_structp) {}

bool Encode(files::OutputFile& file, const Picture& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &file, WriteBytes, FlushNothing);
  png_set_compression_level(png, CompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  const int type = picture.palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 256> colours;
  if (picture.palette) {
    for (size_t i = 0; i < colours.size(); ++i) {
      const uint8_t* c = &(*picture.palette)[i * 3];
      colours[i] = png_color{c[0], c[1], c[2]};
    }
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
  }
  // The monitor showed the 640x400 scan-out at 4:3: pixels 5 wide to 6 tall.
  png_set_pHYs(png, info, ScanPixelsPerUnitX, ScanPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  const size_t stride = size_t(picture.width) * (picture.palette ? 1 : 3);
  for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.rows + size_t(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool Write(const std::string& path, const Picture& picture, std::string& error) {
  files::OutputFile file;
  std::string why;
  if (!file.Open(path, why)) {
    error = path + ": " + why;
    return false;
  }
  if (!Encode(file, picture)) {
    error = path + ": " + (file.Failed() ? file.Why() : std::string("cannot encode the PNG"));
    return false;  // the partial file goes with `file`
  }
  if (!file.Commit(why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, std::string& error) {
  return Write(path, Picture{rgb, width, height, nullptr}, error);
}

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, const std::array<uint8_t, 768>& palette, int width,
                     int height, std::string& error) {
  return Write(path, Picture{pixels, width, height, &palette}, error);
}

}  // namespace record

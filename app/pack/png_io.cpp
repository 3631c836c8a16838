#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace pack {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  std::longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Far beyond any picture the show takes; keeps a hostile header from asking for gigabytes.
constexpr uint64_t MaxPixels = uint64_t{1} << 24;

// 6-bit DAC level to 8 bits and back without loss.
uint8_t Widen(uint8_t level) { return static_cast<uint8_t>((level & 63) << 2 | (level & 63) >> 4); }

enum class Decoded { Ok, Failed, TooLarge };

// The libpng calls, any of which may longjmp back to the setjmp here: no
// object with a destructor lives in this frame.
Decoded DecodePng(png_structp png, png_infop info, FILE* f, Image& image) {
  if (setjmp(png_jmpbuf(png))) return Decoded::Failed;
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (uint64_t{width} * height > MaxPixels) return Decoded::TooLarge;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const int type = png_get_color_type(png, info);
  image.indexed = type == PNG_COLOR_TYPE_PALETTE;
  if (image.indexed) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    image.palette.assign(768, 0);
    for (int i = 0; i < count && i < 256; ++i) {
      image.palette[static_cast<size_t>(i) * 3] = colours[i].red;
      image.palette[static_cast<size_t>(i) * 3 + 1] = colours[i].green;
      image.palette[static_cast<size_t>(i) * 3 + 2] = colours[i].blue;
    }
    png_set_packing(png);
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  image.pixels.assign(stride * static_cast<size_t>(image.height), 0);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < image.height; ++y)
      png_read_row(png, image.pixels.data() + static_cast<size_t>(y) * stride, nullptr);
  png_read_end(png, nullptr);
  return Decoded::Ok;
}

// Writes the picture's rows; like DecodePng, a frame libpng may longjmp out of.
bool EncodeIndexedPng(png_structp png, png_infop info, FILE* f, const uint8_t* pixels, int width, int height,
                      const uint8_t* palette6) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {Widen(palette6[i * 3]), Widen(palette6[i * 3 + 1]), Widen(palette6[i * 3 + 2])};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * static_cast<size_t>(width));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, Image& image, std::string& error) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = path + ": cannot open";
    return false;
  }
  uint8_t signature[8] = {};
  if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = path + ": not a PNG file";
    return false;
  }
  // libpng reports through longjmp; its message goes into the caller's string.
  error.clear();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = path + ": out of memory";
    return false;
  }
  const Decoded decoded = DecodePng(png, info, f.get(), image);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  if (decoded == Decoded::Failed) error = path + ": unreadable PNG (" + error + ")";
  if (decoded == Decoded::TooLarge)
    error = path + ": picture is " + std::to_string(width) + "x" + std::to_string(height) + ", too large to read";
  return decoded == Decoded::Ok;
}

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height, const uint8_t* palette6,
                     std::string& error) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = path + ": cannot write";
    return false;
  }
  error.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = path + ": out of memory";
    return false;
  }
  const bool encoded = EncodeIndexedPng(png, info, f.get(), pixels, width, height, palette6);
  png_destroy_write_struct(&png, &info);
  if (!encoded) {
    error = path + ": cannot write (" + error + ")";
    return false;
  }
  if (std::fflush(f.get()) != 0 || std::ferror(f.get())) {
    error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace pack

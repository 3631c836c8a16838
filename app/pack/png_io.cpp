#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "files/input_file.h"
#include "files/output_file.h"

namespace pack {
namespace {

void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  std::longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Far beyond any picture the show takes; keeps a hostile header from asking for gigabytes.
constexpr uint64_t MaxPixels = uint64_t{1} << 24;
constexpr png_uint_32 MaxSide = png_uint_32{1} << 24;  // so that MaxPixels decides, with its own message
// No chunk that is kept in memory needs more (a palette is 768 bytes).
constexpr png_alloc_size_t MaxChunkBytes = 1 << 20;

// The ancillary chunks libpng knows; none of them matters to a picture here
// but tRNS (transparency), so they are skipped unread, like unknown ones.
constexpr png_byte SkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
    "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int SkippedChunkCount = 17;

// The file's bytes, already read whole, handed to libpng.
struct Source {
  const std::vector<uint8_t>& bytes;
  size_t at;
};

void ReadBytes(png_structp png, png_bytep data, size_t size) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < size) png_error(png, "the file ends early");
  std::memcpy(data, source->bytes.data() + source->at, size);
  source->at += size;
}

void WriteBytes(png_structp png, png_bytep data, size_t size) {
  if (!static_cast<files::OutputFile*>(png_get_io_ptr(png))->Write(data, size)) png_error(png, "write failed");
}
void FlushNothing(png_structp) {}

// 6-bit DAC level to 8 bits and back without loss.
uint8_t Widen(uint8_t level) { return static_cast<uint8_t>((level & 63) << 2 | (level & 63) >> 4); }

enum class Decoded { Ok, Failed, TooLarge };

// The libpng calls, any of which may longjmp back to the setjmp here: no
// object with a destructor lives in this frame.
Decoded DecodePng(png_structp png, png_infop info, Source& source, Image& image) {
  if (setjmp(png_jmpbuf(png))) return Decoded::Failed;
  png_set_read_fn(png, &source, ReadBytes);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, MaxSide, MaxSide);
  png_set_chunk_malloc_max(png, MaxChunkBytes);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, SkippedChunks, SkippedChunkCount);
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
bool EncodeIndexedPng(png_structp png, png_infop info, files::OutputFile& file, const uint8_t* pixels, int width,
                      int height, const uint8_t* palette6) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &file, WriteBytes, FlushNothing);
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
  std::vector<uint8_t> bytes;
  std::string why;
  if (files::ReadInput(path, files::InputKind::Picture, bytes, why) != files::ReadResult::Ok) {
    error = path + ": " + (why.empty() ? "interrupted" : why);
    return false;
  }
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    error = path + ": not a PNG file";
    return false;
  }
  Source source{bytes, 8};
  // libpng reports through longjmp; its message goes into the caller's string.
  error.clear();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = path + ": out of memory";
    return false;
  }
  const Decoded decoded = DecodePng(png, info, source, image);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  if (decoded == Decoded::Failed) error = path + ": unreadable PNG (" + error + ")";
  if (decoded == Decoded::TooLarge)
    error = path + ": picture is " + std::to_string(width) + "x" + std::to_string(height) + ", too large to read";
  return decoded == Decoded::Ok;
}

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height, const uint8_t* palette6,
                     std::string& error) {
  files::OutputFile file;
  std::string why;
  if (!file.Open(path, why)) {
    error = path + ": " + why;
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
  const bool encoded = EncodeIndexedPng(png, info, file, pixels, width, height, palette6);
  png_destroy_write_struct(&png, &info);
  if (!encoded) {
    error = path + ": " + (file.Failed() ? file.Why() : "cannot write (" + error + ")");
    return false;
  }
  if (!file.Commit(why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace pack

// dubla-make-icon DIR: writes the programs' icon, every pixel from code, as
// DIR/dubla.svg and DIR/dubla-N.png for each size the icon theme takes.
#include <png.h>

#include <cstdio>
#include <string>

#include "files/output_file.h"
#include "icon.h"

namespace {

bool WritePng(const std::string& path, int size, const std::vector<uint8_t>& rgba, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  if (!png_image_write_get_memory_size(image, bytes, 0, rgba.data(), 0, nullptr)) {
    error = image.message;
    return false;
  }
  std::vector<uint8_t> png(bytes);
  if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, rgba.data(), 0, nullptr)) {
    error = image.message;
    return false;
  }
  return files::WriteWholeFile(path, png.data(), bytes, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dubla-make-icon DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string svg = makedata::IconSvg();
  std::string error;
  if (!files::WriteWholeFile(dir + "/dubla.svg", svg.data(), svg.size(), error)) {
    std::fprintf(stderr, "dubla-make-icon: %s/dubla.svg: %s\n", dir.c_str(), error.c_str());
    return 1;
  }
  for (int size : makedata::IconSizes) {
    const std::string path = dir + "/dubla-" + std::to_string(size) + ".png";
    if (!WritePng(path, size, makedata::DrawIcon(size), error)) {
      std::fprintf(stderr, "dubla-make-icon: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}

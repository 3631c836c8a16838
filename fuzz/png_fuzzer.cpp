// libFuzzer entry: the input is a picture for dubla-pack, read through its
// PNG reader from a file as the packer does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "png_io.h"

namespace {

// What the packer's conversion relies on for a 320x200 picture: one byte a
// pixel when indexed, four otherwise, and a whole palette.
bool Consistent(const pack::Image& image) {
  const size_t pixels = size_t(image.width) * size_t(image.height);
  if (image.indexed) return image.pixels.size() == pixels && image.palette.size() == 768;
  return image.pixels.size() == pixels * 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("picture.png", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) == ssize_t(size)) {
    pack::Image image;
    std::string error;
    if (pack::ReadPng("/proc/self/fd/" + std::to_string(fd), image, error) && image.width == 320 &&
        image.height == 200 && !Consistent(image)) {
      std::fprintf(stderr, "picture buffer does not match its size\n");
      std::abort();
    }
  }
  close(fd);
  return 0;
}

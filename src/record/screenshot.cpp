#include "record/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/vga.h"
#include "record/png_writer.h"

namespace record {

namespace fs = std::filesystem;

namespace {

constexpr int MaxNumber = 999;

}  // namespace

std::string SaveScreenshot(const fs::path& dir, const std::vector<uint8_t>& rgb, std::string& error) {
  // Written whole under a name of its own, then renamed onto the first free
  // number, which is taken first with O_EXCL: an existing file is never replaced.
  const fs::path temporary = dir / (".dubla-screenshot-" + std::to_string(getpid()) + ".png");
  if (!WritePng(temporary.string(), rgb.data(), machine::ScanWidth, machine::ScanHeight, error)) {
    unlink(temporary.c_str());
    return "";
  }
  for (int n = 1; n <= MaxNumber; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "dubla-%03d.png", n);
    const fs::path path = dir / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
      error = path.string() + ": " + std::strerror(errno);
      if (fd >= 0) unlink(path.c_str());
      break;
    }
    return name;
  }
  if (error.empty()) error = "dubla-001.png to dubla-999.png all exist";
  unlink(temporary.c_str());
  return "";
}

}  // namespace record

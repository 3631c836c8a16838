#include "data_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace datafile {

namespace {

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8) : 0;
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] << 8 | b[at + 1]) : 0;
}

// The end of the furthest instrument header, pattern or sample.
size_t S3mExtent(const std::vector<uint8_t>& m) {
  const size_t ordNum = Le16(m, 32), insNum = Le16(m, 34), patNum = Le16(m, 36);
  const size_t insTable = 96 + ordNum, patTable = insTable + 2 * insNum;
  size_t end = patTable + 2 * patNum;
  for (size_t i = 0; i < insNum; ++i) {
    const size_t at = size_t{Le16(m, insTable + 2 * i)} * 16;
    end = std::max(end, at + 80);
    if (at < m.size() && m[at] == 1 && at + 16 <= m.size()) {
      const size_t data = (size_t{m[at + 13]} << 16 | Le16(m, at + 14)) * 16;
      end = std::max(end, data + Le32(m, at + 16));
    }
  }
  for (size_t p = 0; p < patNum; ++p) {
    const size_t at = size_t{Le16(m, patTable + 2 * p)} * 16;
    if (at) end = std::max(end, at + Le16(m, at));
  }
  return end;
}

// 31-instrument MODs by their signature; anything else as a 15-instrument one.
size_t ModExtent(const std::vector<uint8_t>& m) {
  if (m.size() < 1084) return 0;
  const std::string sig(m.begin() + 1080, m.begin() + 1084);
  size_t channels = 0;
  if (sig == "M.K." || sig == "M!K!" || sig == "FLT4" || sig == "4CHN")
    channels = 4;
  else if (sig[1] == 'C' && sig[2] == 'H' && sig[3] == 'N' && sig[0] >= '1' && sig[0] <= '9')
    channels = static_cast<size_t>(sig[0] - '0');
  else if (sig[2] == 'C' && sig[3] == 'H' && std::isdigit(static_cast<unsigned char>(sig[0])) &&
           std::isdigit(static_cast<unsigned char>(sig[1])))
    channels = static_cast<size_t>((sig[0] - '0') * 10 + sig[1] - '0');
  const size_t samples = channels ? 31 : 15;
  const size_t ordersAt = 20 + samples * 30 + 2;
  const size_t patternsAt = ordersAt + 128 + (channels ? 4 : 0);
  if (!channels) channels = 4;
  size_t patterns = 0;
  for (size_t i = 0; i < 128; ++i) patterns = std::max<size_t>(patterns, m[ordersAt + i] + 1u);
  size_t end = patternsAt + patterns * 64 * channels * 4;
  for (size_t i = 0; i < samples; ++i) end += size_t{Be16(m, 20 + i * 30 + 22)} * 2;
  return end;
}

}  // namespace

bool IsS3m(const std::vector<uint8_t>& module) {
  return module.size() >= 48 && std::memcmp(module.data() + 44, "SCRM", 4) == 0;
}

size_t ModuleLength(const std::vector<uint8_t>& region) {
  size_t last = region.size();
  while (last > 0 && region[last - 1] == 0) --last;
  const size_t extent = IsS3m(region) ? S3mExtent(region) : ModExtent(region);
  return std::min(region.size(), std::max(last, extent));
}

bool Build(const std::vector<uint8_t>& module, const Pictures& pictures, std::vector<uint8_t>& file,
           std::string& error) {
  if (module.size() > dubla::ModuleRegionSize) {
    error = "module is " + std::to_string(module.size()) + " bytes; at most " +
            std::to_string(dubla::ModuleRegionSize) + " fit in front of the pictures";
    return false;
  }
  file.assign(dubla::DataFileSize, 0);
  std::copy(module.begin(), module.end(), file.begin());
  for (size_t n = 0; n < dubla::PictureCount; ++n) {
    auto at = file.begin() + static_cast<std::ptrdiff_t>(dubla::ModuleRegionSize + n * dubla::PictureRecordSize);
    const std::string lead = "DUBLA PIC" + std::to_string(n);  // never read by the show
    std::copy(lead.begin(), lead.end(), at);
    std::copy(pictures[n].palette.begin(), pictures[n].palette.end(), at + dubla::PictureLeadInSize);
    std::copy(pictures[n].pixels.begin(), pictures[n].pixels.end(),
              at + dubla::PictureLeadInSize + dubla::PicturePaletteSize);
  }
  return true;
}

bool Split(const std::vector<uint8_t>& file, std::vector<uint8_t>& module, Pictures& pictures, std::string& error) {
  if (file.size() < dubla::DataFileSize) {
    error = "data file is " + std::to_string(file.size()) + " bytes; one with three pictures has at least " +
            std::to_string(dubla::DataFileSize);
    return false;
  }
  const std::vector<uint8_t> region(file.begin(), file.begin() + dubla::ModuleRegionSize);
  module.assign(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(ModuleLength(region)));
  for (size_t n = 0; n < dubla::PictureCount; ++n) {
    auto at = file.begin() + static_cast<std::ptrdiff_t>(dubla::ModuleRegionSize + n * dubla::PictureRecordSize +
                                                         dubla::PictureLeadInSize);
    std::copy(at, at + dubla::PicturePaletteSize, pictures[n].palette.begin());
    std::copy(at + dubla::PicturePaletteSize, at + dubla::PicturePaletteSize + dubla::PicturePixelCount,
              pictures[n].pixels.begin());
  }
  return true;
}

}  // namespace datafile

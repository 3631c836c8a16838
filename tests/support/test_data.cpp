/*
 * Builds the module and the data file in memory. DataFile pads SilentModule's bytes to
 * PictureAreaOffset and appends records of one size, so picture n starts at PictureAreaOffset + n
 * * PictureRecordSize.
 */
#include "support/test_data.h"

#include <algorithm>
#include <cstring>

#include "show/pictures.h"

namespace support {

std::vector<uint8_t> SilentModule(int orders, uint8_t speed, uint8_t tempo) {
  constexpr size_t HeaderSize = 1084, PatternSize = 1024, CellSize = 4;
  constexpr uint8_t SetSpeed = 0x0F;  // below 32 the speed, from 32 the tempo
  std::vector<uint8_t> m(HeaderSize + PatternSize, 0);
  std::memcpy(m.data(), "silent test song", 16);
  m[950] = uint8_t(orders);  // song length; every order plays pattern 0
  std::memcpy(&m[1080], "M.K.", 4);
  // Bytes 2 and 3 of a cell hold the command and its value; for channel 1 these are bytes 1090 and
  // 1091. Speed and tempo use separate channels, so one row can set both.
  const auto firstRowSets = [&](int channel, uint8_t value) {
    m[HeaderSize + channel * CellSize + 2] = SetSpeed;
    m[HeaderSize + channel * CellSize + 3] = value;
  };
  if (speed != 6) firstRowSets(0, speed);
  if (tempo != 125) firstRowSets(1, tempo);
  return m;
}

std::vector<uint8_t> DataFile(int orders, uint8_t speed, uint8_t tempo) {
  const std::vector<uint8_t> module = SilentModule(orders, speed, tempo);
  std::vector<uint8_t> file(dubla::PictureAreaOffset, 0);
  std::copy(module.begin(), module.end(), file.begin());
  for (int n = 0; n < 3; ++n) {
    std::vector<uint8_t> record(dubla::PictureRecordSize, 0);
    std::fill_n(record.begin(), 10, uint8_t(0xEE));  // lead-in, never read
    for (int i = 0; i < 768; ++i) record[10 + i] = PalettePick(n, i);
    // Pixels follow the 10 lead-in bytes and the 768 palette bytes, row by row from 778, and take
    // 64000 bytes.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) record[778 + y * 320 + x] = PicturePixel(n, x, y);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

}  // namespace support

// Writes small modules of every layout into a folder, as fuzzing seeds:
// dubla-fuzz-seeds <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/module_builder.h"

namespace {

using dubla::testing::Bytes;
using dubla::testing::ModFile;
using dubla::testing::ModSample;
using dubla::testing::Packed;
using dubla::testing::S3mFile;
using dubla::testing::S3mInstrument;

// A few notes with effects in every channel, so that the player has work.
ModFile BusyMod(std::string tag, int channels) {
  ModFile m;
  m.tag = std::move(tag);
  m.channels = channels;
  m.songLength = 3;
  m.orders = {0, 1, 0};
  m.samples = {ModSample{600, 0, 64, 100, 200}, ModSample{300, 15, 40, 0, 1}, ModSample{2, 8, 70, 0, 2}};
  const uint8_t effects[][2] = {{0x0, 0x37}, {0x1, 0x08}, {0x3, 0x10}, {0x4, 0x8F}, {0xA, 0x0F},
                                {0xC, 0x20}, {0xE, 0x93}, {0xB, 0x01}, {0xD, 0x10}, {0xF, 0x03}};
  int k = 0;
  for (int p = 0; p < 2; ++p)
    for (int row = 0; row < 64; row += 4)
      for (int c = 0; c < channels; ++c, ++k) {
        const uint8_t* e = effects[k % 10];
        const uint16_t period = (k % 3) ? 428 : 0;
        const uint8_t sample = uint8_t(1 + k % 3);
        m.cells[{p, row, c}] = {uint8_t((sample & 0xF0) | period >> 8), uint8_t(period),
                                uint8_t((sample & 0x0F) << 4 | e[0]), e[1]};
      }
  return m;
}

S3mFile BusyS3m() {
  S3mFile m;
  m.orders = {0, 254, 1, 255};
  m.pans = std::array<uint8_t, 32>{0x2F, 0x20, 0x00, 0x28};
  m.instruments = {S3mInstrument{1, 1000, 100, 900, 64, 1}, S3mInstrument{1, 5000, 0, 0, 80, 0},
                   S3mInstrument{2, 0, 0, 0, 64, 0}};
  Packed p0, p1;
  const uint8_t commands[][2] = {{1, 3},     {2, 1},     {3, 0x10},  {4, 0x0F},  {5, 0x04},  {7, 0x20},  {8, 0x44},
                                 {10, 0x37}, {17, 0x23}, {19, 0xB2}, {19, 0xD2}, {20, 0x7D}, {22, 0x30}, {24, 0x80}};
  for (int row = 0; row < 64; ++row) {
    const uint8_t* c = commands[row % 14];
    p0.Entry({uint8_t(0xE0 | (row % 4)), uint8_t(0x40 + row % 12), uint8_t(1 + row % 3), uint8_t(row), c[0], c[1]});
    p1.Entry({uint8_t(0x20 | (row % 4)), 254, 0});
    p0.EndRows(1);
    p1.EndRows(1);
  }
  m.patterns = {p0.bytes, p1.bytes};
  return m;
}

void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  Write(folder, "gen-mk.mod", BusyMod("M.K.", 4).Build());
  Write(folder, "gen-15.mod", BusyMod("", 4).Build());
  Write(folder, "gen-8chn.mod", BusyMod("8CHN", 8).Build());
  Write(folder, "gen-16ch.mod", BusyMod("16CH", 16).Build());
  Write(folder, "gen-32ch.mod", BusyMod("32CH", 32).Build());
  Write(folder, "gen-busy.s3m", BusyS3m().Build());
  return 0;
}

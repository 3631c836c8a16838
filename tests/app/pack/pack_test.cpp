// dubla-pack as a user runs it: round trips, and a clear refusal for each bad input.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data_file.h"
#include "make_data.h"
#include "support/committed_file.h"
#include "support/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string output;
};

// Both streams in one: a test looks for its message in either.
Result Pack(const std::string& args) {
  const support::Outcome outcome = support::Run(std::string(DUBLA_PACK) + " " + args);
  return {outcome.code, outcome.out + outcome.err};
}

using support::ReadBytes;
using support::WriteBytes;

// A true-colour PNG through libpng's simple API.
void WriteRgba(const fs::path& path, int w, int h, const std::vector<uint8_t>& rgba) {
  // libpng wants the structure zeroed and its version set before the write call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  // Row stride 0 means tightly packed rows, so `rgba` must hold w * h * 4 bytes. A failed
  // assertion returns from this helper only; the calling test runs on.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
}

// A signature, a header chunk claiming a huge picture and an empty data chunk.
std::vector<uint8_t> HugePngHeader() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](std::vector<uint8_t> typeAndData) {
    // The big-endian length leaves out the four type bytes, while the checksum below covers type
    // and data. The header chunk passes 17 bytes and so states 13; the empty data chunk states 0.
    for (int shift : {24, 16, 8, 0}) png.push_back(uint8_t((typeAndData.size() - 4) >> shift));
    const uLong crc = crc32(0, typeAndData.data(), uInt(typeAndData.size()));
    png.insert(png.end(), typeAndData.begin(), typeAndData.end());
    for (int shift : {24, 16, 8, 0}) png.push_back(uint8_t(crc >> shift));
  };
  // Width and height are each the bytes 0, 1, 0, 0, which is 65536. No pixels follow, so a refusal
  // has to come from the stated size.
  chunk({'I', 'H', 'D', 'R', 0, 1, 0, 0, 0, 1, 0, 0, 8, 2, 0, 0, 0});
  chunk({'I', 'D', 'A', 'T'});
  return png;
}

// Gives each test its own folder with the committed data file and, in `parts`, what the tool
// unpacked from it. Tests change one part or add their own, then pack again.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir / "dubla.dat", support::CommittedFile());
    // A fatal failure here keeps the test body from running, since the tests read the unpacked
    // parts.
    ASSERT_EQ(Pack("unpack " + (dir / "dubla.dat").string() + " " + (dir / "parts").string()).code, 0);
  }

  // `p1` is a name inside `parts`, whereas `module` and `out` are whole paths; an empty `out`
  // means out.dat in the test's folder. Paths are joined with plain spaces, unquoted.
  std::string PackArgs(const std::string& module, const std::string& p1 = "picture1.png", const std::string& out = "") {
    const fs::path parts = dir / "parts";
    return "pack " + module + " " + (parts / "picture0.png").string() + " " + (parts / p1).string() + " " +
           (parts / "picture2.png").string() + " " + (out.empty() ? (dir / "out.dat").string() : out);
  }

  // `folder` must stay declared before `dir`, which is initialised from it.
  support::TempFolder folder{"pack-test"};
  fs::path dir = folder.path();
};

// The module is checked against its generator first, then the whole repacked file against the
// committed one.
TEST_F(PackTest, UnpackThenPackGivesTheSameBytes) {
  EXPECT_EQ(ReadBytes(dir / "parts" / "module.s3m"), makedata::MakeModule());
  const Result r = Pack(PackArgs((dir / "parts" / "module.s3m").string()));
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(ReadBytes(dir / "out.dat") == support::CommittedFile());
}

TEST_F(PackTest, TrueColourPictureIsMatchedToPictureZerosPaletteAndTransparencyIsTheKey) {
  // Left half transparent, right half the colour of picture 0's entry 100, slightly off.
  std::vector<uint8_t> palette(support::CommittedFile().begin() + dubla::ModuleRegionSize + dubla::PictureLeadInSize,
                               support::CommittedFile().begin() + dubla::ModuleRegionSize + dubla::PictureLeadInSize +
                                   dubla::PicturePaletteSize);
  // All zeros makes every pixel transparent; the loop below fills in only columns 160 to 319.
  std::vector<uint8_t> rgba(320 * 200 * 4, 0);
  for (size_t p = 0; p < 320 * 200; ++p)
    if (p % 320 >= 160)
      for (int k = 0; k < 3; ++k)
        rgba[p * 4 + k] = uint8_t(std::min(255, palette[300 + k] * 4 + 1)), rgba[p * 4 + 3] = 255;
  // Only picture 1 is replaced, so pictures 0 and 2 go in as unpacked.
  WriteRgba(dir / "parts" / "rgba.png", 320, 200, rgba);
  const Result r = Pack(PackArgs((dir / "parts" / "module.s3m").string(), "rgba.png"));
  ASSERT_EQ(r.code, 0) << r.output;
  const std::vector<uint8_t> out = ReadBytes(dir / "out.dat");
  // Start of picture 1's pixels: past the module region and the whole record of picture 0, then
  // past picture 1's own lead-in and palette.
  const size_t pixels =
      dubla::ModuleRegionSize + dubla::PictureRecordSize + dubla::PictureLeadInSize + dubla::PicturePaletteSize;
  // Column 0 lies in the transparent half and must become index 255; column 200 of the same row
  // lies in the coloured half and must become entry 100, though its colour is slightly off.
  EXPECT_EQ(out[pixels], 255);
  EXPECT_EQ(out[pixels + 200], 100);
  // The palette stored just before picture 1's pixels must equal picture 0's, byte for byte.
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), out.begin() + long(pixels - dubla::PicturePaletteSize)));
}

TEST_F(PackTest, BadInputsAreRefusedWithAReason) {
  // One byte more than the module region holds, the smallest size that is too big.
  WriteBytes(dir / "big.s3m", std::vector<uint8_t>(dubla::ModuleRegionSize + 1, 1));
  WriteBytes(dir / "parts" / "text.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  const std::vector<uint8_t> png = ReadBytes(dir / "parts" / "picture1.png");
  // The first 100 bytes keep the PNG signature, so this file must fail as unreadable, unlike
  // text.png, which is no PNG at all.
  WriteBytes(dir / "parts" / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 100));
  WriteRgba(dir / "parts" / "small.png", 32, 20, std::vector<uint8_t>(32 * 20 * 4, 255));
  WriteBytes(dir / "parts" / "huge.png", HugePngHeader());
  const std::string module = (dir / "parts" / "module.s3m").string();
  // Exit code 1 goes with a bad input or output file, 2 with a malformed command line; `says` need
  // only occur somewhere in the output.
  const struct {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {PackArgs((dir / "big.s3m").string()), 1, std::to_string(dubla::ModuleRegionSize)},
      {PackArgs(module, "small.png"), 1, "320x200"},
      {PackArgs(module, "text.png"), 1, "not a PNG"},
      {PackArgs(module, "cut.png"), 1, "unreadable PNG"},
      {PackArgs(module, "huge.png"), 1, "65536x65536, too large"},
      {PackArgs(module, "missing.png"), 1, "missing.png: No such file or directory"},
      {PackArgs(module, "picture1.png", (dir / "no" / "such" / "out.dat").string()), 1, "cannot write"},
      {"unpack " + (dir / "big.s3m").string() + " " + (dir / "x").string(), 1, "210181"},
      {"", 2, "usage"},
      {"pack " + module, 2, "usage"},
      {"unwrap a b", 2, "usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Pack(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  // Checked once after all the cases: a refused pack that still wrote to the default output would
  // show here.
  EXPECT_FALSE(fs::exists(dir / "out.dat"));
}

}  // namespace

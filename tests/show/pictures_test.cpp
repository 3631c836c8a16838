#include "show/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "show/palette.h"
#include "support/test_data.h"
#include "system.h"

namespace {

using dubla::System;

struct PicturesTest : ::testing::Test {
  PicturesTest() {
    for (auto*& b : s.show.FrameBuffers) b = s.platform.HeapAlloc(dubla::FrameBufferSize);
    dubla::SetGraphicsMode(s);
  }
  uint8_t* Screen() { return s.pc.vga().VideoMemory(); }  // the device itself, to set up and look
  System s{support::NoCard()};
};

// Every byte tells its own file offset, so a read shows where it came from.
uint8_t OffsetByte(uint32_t offset) { return uint8_t((offset ^ (offset >> 8) ^ (offset >> 16)) & 0x3F); }

TEST_F(PicturesTest, LoadPictureReadsPaletteAndPixelsAtTheRecordOffsets) {
  std::vector<uint8_t> file(210181);
  for (uint32_t i = 0; i < file.size(); ++i) file[i] = OffsetByte(i);
  s.platform.AddMemoryFile("dubla.dat", file);
  struct Case {
    int32_t index;
    uint32_t paletteAt, pixelsAt;
  };
  for (const Case c : {Case{0, 15857, 16625}, Case{1, 80635, 81403}, Case{2, 145413, 146181}}) {
    SCOPED_TRACE(c.index);
    dubla::LoadPicture(s, "dubla.dat", c.index);
    for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(s.show.PicturePalette[i], OffsetByte(c.paletteAt + i)) << i;
    for (uint32_t i = 0; i < 64000; ++i) ASSERT_EQ(s.show.FrameBuffers[0][i], OffsetByte(c.pixelsAt + i)) << i;
    EXPECT_EQ(s.pc.vga().Dac(), s.show.PicturePalette);
  }
  EXPECT_EQ(s.platform.IoStatus(), 0);
}

TEST_F(PicturesTest, PictureZeroIsLoadedLastAndItsPaletteStays) {
  s.platform.AddMemoryFile("dubla.dat", support::DataFile());
  dubla::LoadPictures(s);
  const int holds[3] = {0, 2, 1};  // buffer k holds picture holds[k]
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 200; y += 37)
      for (int x = 0; x < 320; x += 29)
        ASSERT_EQ(s.show.FrameBuffers[k][y * 320 + x], support::PicturePixel(holds[k], x, y));
  for (int i = 0; i < 768; ++i) {
    ASSERT_EQ(s.show.PicturePalette[i], support::PalettePick(0, i));
    ASSERT_EQ(s.pc.vga().Dac()[i], support::PalettePick(0, i));
  }
}

TEST_F(PicturesTest, FileErrorsStayPendingAndLeaveTheMemoryAsItWas) {
  s.show.FrameBuffers[0][0] = 77;
  dubla::LoadPicture(s, "dubla.dat", 0);  // no such file
  EXPECT_NE(s.platform.IoStatus(), 0);
  EXPECT_EQ(s.show.FrameBuffers[0][0], 77);
  EXPECT_EQ(s.pc.vga().Dac(), dubla::Palette{});  // loaded from the untouched, zero palette

  std::vector<uint8_t> shortFile(15857 + 100, 9);  // ends inside picture 0's palette
  s.platform.AddMemoryFile("dubla.dat", shortFile);
  dubla::LoadPicture(s, "dubla.dat", 0);
  EXPECT_EQ(s.show.PicturePalette[99], 9);
  EXPECT_EQ(s.show.PicturePalette[100], 0);
  EXPECT_EQ(s.platform.IoStatus(), dubla::IoReadError);
  EXPECT_EQ(s.platform.IoStatus(), 0);

  dubla::LoadPicture(s, "dubla.dat", -1);  // before the picture area: 32-bit offset far past the end
  EXPECT_NE(s.platform.IoStatus(), 0);

  // A file that holds only the module: the seek goes past its end and the
  // reads find nothing, so the module's bytes never become a palette.
  s.show.PicturePalette.fill(0);
  s.platform.AddMemoryFile("dubla.dat", std::vector<uint8_t>(dubla::ModuleRegionSize, 42));
  dubla::LoadPicture(s, "dubla.dat", 0);
  EXPECT_EQ(s.show.PicturePalette, dubla::Palette{});
  EXPECT_EQ(s.platform.IoStatus(), dubla::IoReadError);
}

// Checks the screen after a copy onto a screen filled with `fill`: the
// destination area of the given size shows the source, the rest is untouched.
void ExpectCopied(const uint8_t* screen, const uint8_t* source, int x1, int y1, int dx, int dy, int width, int height,
                  uint8_t fill, bool keyed) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= dx && x < dx + width && y >= dy && y < dy + height;
      uint8_t expected = fill;
      if (inside) {
        const uint8_t p = source[(y1 + y - dy) * 320 + x1 + x - dx];
        expected = keyed && p == dubla::TransparentColor ? fill : p;
      }
      ASSERT_EQ(screen[y * 320 + x], expected) << "x " << x << " y " << y;
    }
  for (uint32_t i = 64000; i < machine::Vga::VideoMemorySize; ++i) ASSERT_EQ(screen[i], 0) << i;
}

struct CopyCase {
  int16_t x1, y1, x2, y2, dx, dy;
  int width, height;  // of what lands on the screen, after the clips
};

TEST_F(PicturesTest, CopiesClipAtTheRightAndBottomEdges) {
  const CopyCase cases[] = {
      {0, 0, 319, 199, 0, 0, 320, 200},        // the whole picture, rightmost column included
      {158, 100, 248, 199, 230, 50, 90, 100},  // clipped to x2 = 247
      {1, 154, 124, 184, 130, 170, 124, 30},   // clipped to y2 = 183
      {248, 100, 319, 199, 10, 50, 72, 100},   // inside the screen
      {0, 0, 35, 100, 310, 150, 10, 50},       // both clips
  };
  const uint8_t* source = s.show.FrameBuffers[1];
  for (int i = 0; i < 64000; ++i) s.show.FrameBuffers[1][i] = support::PicturePixel(2, i % 320, i / 320);
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "copy from " << c.x1 << "," << c.y1 << " to " << c.dx << "," << c.dy);
    for (bool keyed : {false, true}) {
      std::fill_n(Screen(), 64000, uint8_t(200));
      if (keyed)
        dubla::CopyRectKeyed(s, c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, dubla::TransparentColor, source);
      else
        dubla::CopyRect(s, c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, source);
      ExpectCopied(Screen(), source, c.x1, c.y1, c.dx, c.dy, c.width, c.height, 200, keyed);
    }
  }
}

TEST_F(PicturesTest, KeyedCopyLeavesTheScreenUnderTheKeyAndMayDrawNothing) {
  uint8_t* source = s.show.FrameBuffers[2];
  std::fill_n(source, 64000, uint8_t(255));
  source[5 * 320 + 5] = 254;
  source[5 * 320 + 6] = 0;
  std::fill_n(Screen(), 64000, uint8_t(42));
  dubla::CopyRectKeyed(s, 0, 0, 319, 199, 0, 0, 255, source);
  EXPECT_EQ(Screen()[5 * 320 + 5], 254);
  EXPECT_EQ(Screen()[5 * 320 + 6], 0);
  EXPECT_EQ(std::count(Screen(), Screen() + 64000, 42), 63998);

  // A destination past the right edge leaves no column to draw.
  std::fill_n(source, 64000, uint8_t(1));
  dubla::CopyRectKeyed(s, 0, 0, 20, 20, 330, 10, 255, source);
  EXPECT_EQ(std::count(Screen(), Screen() + 65536, 1), 0);
}

TEST_F(PicturesTest, ModeSetsClearTheScreenAndRestoreTheMaximumScanLine) {
  Screen()[1234] = 9;
  s.platform.Out8(0x3D4, 9);
  s.platform.Out8(0x3D5, 0x43);
  std::vector<uint8_t> modes;
  s.events.mode = [&](uint8_t m) { modes.push_back(m); };
  dubla::SetTextMode(s);
  dubla::SetGraphicsMode(s);
  EXPECT_EQ(s.pc.vga().Mode(), 0x13);
  EXPECT_EQ(s.pc.vga().Crtc(9), 0x41);
  EXPECT_EQ(Screen()[1234], 0);
  EXPECT_EQ(modes, (std::vector<uint8_t>{0x03, 0x13}));
}

}  // namespace

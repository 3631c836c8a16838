// The committed icon files are what the generator draws.
#include "icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <sstream>

#include "support/committed_file.h"

namespace {

using support::SourcePath;

TEST(IconTest, GeneratorReproducesTheCommittedSvgAndPictures) {
  const char* again = "run dubla-make-icon packaging/icons and commit them";
  std::ifstream svg(SourcePath("packaging/icons/dubla.svg"));
  std::stringstream text;
  text << svg.rdbuf();
  EXPECT_EQ(text.str(), makedata::IconSvg()) << again;
  for (int size : makedata::IconSizes) {
    SCOPED_TRACE(size);
    png_image image{};
    // libpng's simplified reader refuses an image without this version; the braces above zero the
    // other fields, as it also requires.
    image.version = PNG_IMAGE_VERSION;
    const std::string path = SourcePath("packaging/icons/dubla-" + std::to_string(size) + ".png");
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    // Set between the two libpng calls, the format makes the second convert whatever the file
    // holds to RGBA bytes, and PNG_IMAGE_SIZE depends on it: four bytes a pixel, so 32 by 32
    // pixels need 4096.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, png_uint_32(size));
    EXPECT_EQ(image.height, png_uint_32(size));
    EXPECT_TRUE(pixels == makedata::DrawIcon(size)) << again;
  }
}

}  // namespace

// The committed data file is what the generator makes, laid out as the show reads it.
#include "data_file.h"

#include <gtest/gtest.h>

#include "artwork.h"
#include "make_data.h"
#include "support/committed_file.h"
#include "system.h"

namespace {

using support::CommittedFile;

TEST(DataFileTest, GeneratorReproducesTheCommittedFileByteForByte) {
  std::vector<uint8_t> made;
  std::string error;
  ASSERT_TRUE(makedata::MakeDataFile(made, error)) << error;
  ASSERT_EQ(made.size(), CommittedFile().size()) << "run dubla-make-data data/dubla.dat and commit it";
  EXPECT_TRUE(made == CommittedFile()) << "run dubla-make-data data/dubla.dat and commit it";
}

TEST(DataFileTest, ModuleLoadsAndPicturesAreWhereTheShowReadsThem) {
  ASSERT_EQ(CommittedFile().size(), dubla::DataFileSize);
  dubla::System s;
  s.platform.AddMemoryFile("dubla.dat", CommittedFile());
  dubla::GusDetect(s);
  dubla::GusReset(s);
  dubla::PlayerInit(s);
  dubla::LoadModule(s, "dubla.dat");
  EXPECT_EQ(s.load.LoadStatus, dubla::LoadOk);
  EXPECT_EQ(s.song.SongFormat, 2);
  EXPECT_EQ(s.song.SongLength, 12);
  EXPECT_EQ(s.song.InitialSpeed, 6);
  EXPECT_EQ(s.song.InitialTempo, 125);
  EXPECT_LE(makedata::MakeModule().size(), dubla::ModuleRegionSize);

  const makedata::Canvas expected[] = {makedata::DrawBackdrop(), makedata::DrawCollageSheet(),
                                       makedata::DrawTitleSheet()};
  std::vector<uint8_t> buffer(dubla::FrameBufferSize);
  s.show.FrameBuffers[0] = buffer.data();
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    dubla::LoadPicture(s, dubla::DataFileName, n);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected[n].pixels.begin()));
    EXPECT_EQ(s.show.PicturePalette, makedata::ShowPalette());
  }
}

// A module whose last bytes are zero must come out whole, or the loader
// runs off its end: the extent comes from the module's own headers.
TEST(DataFileTest, SplitKeepsAModuleWhoseSampleEndsInSilence) {
  std::vector<uint8_t> mod(1084 + 1024 + 200, 0);  // one 4-channel pattern, one 200-byte sample
  mod[20 + 22] = 0, mod[20 + 23] = 100;            // sample 1: 100 words
  mod[20 + 25] = 64;
  mod[950] = 1;  // one order, pattern 0
  std::copy_n("M.K.", 4, mod.begin() + 1080);
  for (size_t i = 1084 + 1024; i < mod.size() - 50; ++i) mod[i] = uint8_t(i);
  std::vector<uint8_t> file, back;
  std::string error;
  datafile::Pictures pictures{}, unused{};
  ASSERT_TRUE(datafile::Build(mod, pictures, file, error)) << error;
  ASSERT_TRUE(datafile::Split(file, back, unused, error)) << error;
  EXPECT_EQ(back, mod);
}

}  // namespace

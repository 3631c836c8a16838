#include <gtest/gtest.h>

#include "support/load_fixture.h"

namespace dubla::testing {
namespace {

Bytes SmallMod() {
  ModFile m;
  m.orders = {0, 1};
  m.songLength = 2;
  m.samples = {{.lengthWords = 50}};
  return m.Build();
}

// A load that ends early holds no heap and leaves no module behind.
void ExpectNothingLoaded(System& s) {
  EXPECT_EQ(s.player.ModuleLoaded, 0);
  EXPECT_EQ(s.load.WorkBuffer, nullptr);
  EXPECT_EQ(s.load.PatternBuffer, nullptr);
  EXPECT_EQ(s.platform.HeapBlocks(), 0u);
}

using FrontEndTest = LoadTest;

TEST_F(FrontEndTest, UnreadableFilesAreBadFiles) {
  S3mFile s3m;
  Bytes shortS3m = s3m.Build();
  shortS3m.resize(499);
  Bytes shortMod = SmallMod();
  shortMod.resize(1083);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"47 bytes", Bytes(47, 'x')},
      {"47 bytes ending in SCRM",
       [] {
         Bytes b(47, 0);
         std::memcpy(b.data() + 43, "SCRM", 4);
         return b;
       }()},
      {"S3M shorter than 500 bytes", shortS3m},
      {"MOD shorter than 1084 bytes", shortMod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.file);
    EXPECT_EQ(s.load.LoadStatus, LoadBadFile);
    ExpectNothingLoaded(s);
  }
  LoadModule(s, "no such file");
  EXPECT_EQ(s.load.LoadStatus, LoadBadFile);
  ExpectNothingLoaded(s);
}

TEST_F(FrontEndTest, OnlyUpperCaseScrmAtOffset44SelectsS3m) {
  // Bytes 44..47 lie in the first MOD sample name, so the same MOD file can carry either tag.
  Bytes mod = SmallMod();
  std::memcpy(mod.data() + 44, "scrm", 4);
  Load(mod);
  EXPECT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(s.song.SongFormat, FormatMod);

  System other;
  PrepareForLoad(other);
  testing::Load(other, S3mFile{}.Build());
  EXPECT_EQ(other.load.LoadStatus, LoadOk);
  EXPECT_EQ(other.song.SongFormat, FormatS3m);
}

TEST_F(FrontEndTest, SuccessfulLoadKeepsOnlyThePatterns) {
  Load(SmallMod());
  EXPECT_EQ(s.load.LoadStatus, LoadOk);
  EXPECT_EQ(s.player.ModuleLoaded, 1);
  EXPECT_EQ(s.load.WorkBuffer, nullptr);
  EXPECT_EQ(s.load.PatternBuffer, nullptr);
  EXPECT_EQ(s.platform.HeapBlocks(), 2u);
  EXPECT_EQ(s.platform.HeapInUse(), 2u * 1280);
}

TEST_F(FrontEndTest, ErrorLeftPendingByAnEarlierFileOperationFailsTheNextLoadOnly) {
  File picture;
  s.platform.FileOpen(picture, "missing picture", IoCheck::Unchecked);
  s.platform.AddMemoryFile("song.mod", SmallMod());
  LoadModule(s, "song.mod");
  EXPECT_EQ(s.load.LoadStatus, LoadBadFile);
  ExpectNothingLoaded(s);
  LoadModule(s, "song.mod");
  EXPECT_EQ(s.load.LoadStatus, LoadOk);
}

// A store whose second AllocPattern fails with a status of its own.
void FailingAlloc(MusicSystem& s, uint16_t pattern) {
  if (pattern == 1) {
    s.load.LoadStatus = 7;
    return;
  }
  DefaultPatternStore.AllocPattern(s, pattern);
}

TEST_F(FrontEndTest, FailingReplacementAllocReleasesEverything) {
  S3mFile s3m;
  s3m.orders = {0, 1, 2, 255};
  s3m.patterns = {Packed{}.EndRows(64).bytes, Packed{}.EndRows(64).bytes, Packed{}.EndRows(64).bytes};
  s3m.instruments = {{.length = 64}};
  for (const Bytes& file : {SmallMod(), s3m.Build()}) {
    System fresh;
    PrepareForLoad(fresh);
    fresh.load.store.AllocPattern = FailingAlloc;
    testing::Load(fresh, file);
    EXPECT_EQ(fresh.load.LoadStatus, 7);
    ExpectNothingLoaded(fresh);
    EXPECT_EQ(fresh.load.store.PatternAddress(fresh, 0), nullptr);
    EXPECT_EQ(fresh.gus.GusDramNext, 16u) << "no sample uploaded";
  }
}

TEST_F(FrontEndTest, DataCutShortOrOutOfMemoryEndsTheProgram) {
  Bytes cutInPatterns = SmallMod();
  cutInPatterns.resize(1084 + 1500);
  Bytes cutInSamples = SmallMod();
  cutInSamples.pop_back();
  S3mFile s3m;
  s3m.instruments = {{.length = 100}};
  Bytes instrumentPastEnd = s3m.Build();
  instrumentPastEnd[96 + 2] = 0xFF;  // parapointer of instrument 1
  for (const Bytes& file : {cutInPatterns, cutInSamples, instrumentPastEnd}) {
    System fresh;
    PrepareForLoad(fresh);
    EXPECT_EQ(LoadExitCode(fresh, file), IoReadError);
  }
  System small;
  PrepareForLoad(small);
  small.platform.SetHeapLimit(8192 + 10240 + 1280);  // the buffers and one of two patterns
  EXPECT_EQ(LoadExitCode(small, SmallMod()), ExitOutOfMemory);
}

}  // namespace
}  // namespace dubla::testing

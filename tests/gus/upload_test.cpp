// Sample uploads into the emulated card's memory: the layouts of both
// formats with their loop and end fix-ups, bank crossings and read failures.
#include <gtest/gtest.h>

#include <vector>

#include "gus/gus.h"
#include "loaders/sample_upload.h"
#include "system.h"

namespace {

using namespace dubla;

struct UploadTest : ::testing::Test {
  System s;
  std::vector<uint8_t> work = std::vector<uint8_t>(WorkBufferSize);
  File file;

  void SetUp() override {
    GusDetect(s);
    s.load.WorkBuffer = work.data();
  }
  void Open(const Bytes& bytes) {
    s.platform.AddMemoryFile("module", bytes);
    s.platform.FileOpen(file, "module", IoCheck::Checked);
  }
  void Sample(int i, uint32_t length, uint32_t loopStart = 0, uint32_t loopEnd = 0, uint8_t looped = 0,
              uint32_t dataOffset = 0) {
    SampleInfo& info = s.song.SampleInfo[size_t(i)];
    info.kind = 1;
    info.length = length;
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.looped = looped;
    info.dataOffset = dataOffset;
  }
  uint8_t At(uint32_t address) const { return const_cast<System&>(s).pc.gf1()->MemoryByte(address); }
  Bytes CardBytes(uint32_t from, uint32_t count) const {
    Bytes b;
    for (uint32_t a = from; a < from + count; ++a) b.push_back(At(a));
    return b;
  }
};

Bytes Pattern(uint32_t count, uint8_t seed) {
  Bytes b(count);
  for (uint32_t i = 0; i < count; ++i) b[i] = uint8_t(seed + i * 7 + 1);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Less80(Bytes b) {
  for (uint8_t& x : b) x = uint8_t(x - 0x80);
  return b;
}

TEST_F(UploadTest, ModLayoutPacksSamplesWithZerosAndLoopCopies) {
  const Bytes one = Pattern(100, 3), two = Pattern(5000, 50);
  Open(Concat(one, two));
  for (uint32_t a = 0; a < 6000; ++a) GusPoke(s, a, 0xEE);
  Sample(0, 0);
  Sample(1, 100);
  Sample(2, 5000, 1000, 5000);
  for (int i = 0; i <= 2; ++i) UploadModSample(s, file, i);
  EXPECT_EQ(s.gus.SampleAddress[0], 16u);
  EXPECT_EQ(s.gus.SampleAddress[1], 18u);
  EXPECT_EQ(s.gus.SampleAddress[2], 119u);
  EXPECT_EQ(s.gus.GusDramNext, 5121u);
  EXPECT_EQ(CardBytes(16, 2), (Bytes{0, 0}));
  EXPECT_EQ(CardBytes(18, 100), one);
  EXPECT_EQ(At(118), 0);
  EXPECT_EQ(CardBytes(119, 5000), two);
  EXPECT_EQ(CardBytes(5119, 3), (Bytes{two[1000], two[1000], 0xEE}));
}

TEST_F(UploadTest, ModLoopEndingInsideTheSampleOverwritesTheTwoBytesAfterIt) {
  const Bytes data = Pattern(8192, 9);
  Open(data);
  Sample(1, 8192, 10, 50);  // exactly two whole chunks
  UploadModSample(s, file, 1);
  Bytes expected = data;
  expected[50] = expected[51] = data[10];
  EXPECT_EQ(CardBytes(16, 8192), expected);
  EXPECT_EQ(At(16 + 8192), data[10]);
  EXPECT_EQ(s.gus.GusDramNext, 16u + 8192 + 2);
}

TEST_F(UploadTest, S3mLayoutConvertsToSignedAndSendsTheExtraByte) {
  Bytes one = Pattern(100, 0);
  one[0] = 0x80, one[1] = 0x00, one[2] = 0xFF;
  const Bytes two = Pattern(4096, 77);
  Open(Concat(Concat(Bytes(32, 0), one), two));
  s.song.InstrumentCount = 2;
  Sample(1, 100, 0, 0, 0, 32);
  Sample(2, 4096, 0, 4096, 1, 132);
  UploadS3mSamples(s, file);
  EXPECT_EQ(s.gus.SampleAddress[1], 16u);
  EXPECT_EQ(s.gus.SampleAddress[2], 118u);
  EXPECT_EQ(s.gus.GusDramNext, 4216u);
  EXPECT_EQ(CardBytes(16, 3), (Bytes{0x00, 0x80, 0x7F}));
  EXPECT_EQ(CardBytes(16, 100), Less80(one));
  EXPECT_EQ(At(117), 0);
  EXPECT_EQ(CardBytes(118, 4096), Less80(two));
  const uint8_t b = uint8_t(two[0] - 0x80);
  EXPECT_EQ(CardBytes(4214, 2), (Bytes{b, b}));
}

TEST_F(UploadTest, S3mUploadsOnlySampleKindsWithinTheTable) {
  Open(Pattern(64, 1));
  s.song.InstrumentCount = 300;  // more than the table holds
  Sample(99, 10);
  Sample(3, 10);
  s.song.SampleInfo[3].kind = 2;  // not a sample
  UploadS3mSamples(s, file);
  EXPECT_EQ(s.gus.SampleAddress[3], 0u);
  EXPECT_EQ(s.gus.SampleAddress[99], 16u);
  EXPECT_EQ(s.gus.GusDramNext, 16u + 11 + 1);
}

TEST_F(UploadTest, EmptySampleOfEitherFormatTakesTwoBytes) {
  Open(Bytes(8, 0));
  Sample(1, 0);
  Sample(2, 0x80000000u);  // negative as a signed length
  UploadModSample(s, file, 1);
  UploadS3mSample(s, file, 2);
  EXPECT_EQ(s.gus.SampleAddress[2], 18u);
  EXPECT_EQ(s.gus.GusDramNext, 20u);
}

TEST_F(UploadTest, SampleCrossingA64KBankLandsIntact) {
  const Bytes data = Pattern(300, 5);
  Open(data);
  s.gus.GusDramNext = 0xFFF0;
  Sample(1, 300);
  UploadModSample(s, file, 1);
  EXPECT_EQ(CardBytes(0xFFF0, 300), data);
  EXPECT_EQ(At(0xFFF0 + 300), 0);
}

TEST_F(UploadTest, ShortReadEndsTheProgramWithTheIoError) {
  Open(Pattern(50, 0));
  Sample(1, 100);
  try {
    UploadModSample(s, file, 1);
    FAIL() << "no exit";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, IoReadError);
  }
}

}  // namespace

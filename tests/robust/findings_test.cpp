// Reproducers of what the sanitizer build and the fuzzers found, fixed at
// their cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/wav_writer.h"
#include "support/files.h"
#include "support/load_fixture.h"
#include "support/shared_sample.h"
#include "system.h"

namespace {

namespace fs = std::filesystem;

// Empty batches, and batches too short for the resampler to give a frame
// yet, once handed fwrite a null buffer (undefined behaviour).
TEST(Findings, WavWriterTakesBatchesThatWriteNothing) {
  const support::TempFolder folder("findings");
  const fs::path path = folder / "batches.wav";
  {
    std::string why;
    const auto wav = audio::WavWriter::Create(path.string(), {.rate = 48000}, why);
    ASSERT_TRUE(wav) << why;
    const int16_t frames[4] = {100, -100, 200, -200};
    wav->OnAudio(frames, 0, 44100);
    wav->OnAudio(frames, 1, 44100);
    wav->OnAudio(frames, 2, 19293);
    EXPECT_TRUE(wav->Finish());
  }
  EXPECT_GE(fs::file_size(path), 44u);
}

// A bus hook that decodes nothing: with it in place the machine takes every
// port access one by one instead of in runs.
struct PassiveHook : machine::BusHook {
  bool In8(uint16_t, uint8_t&) override { return false; }
  bool Out8(uint16_t, uint8_t) override { return false; }
  bool Out16(uint16_t, uint16_t) override { return false; }
};

// Five instruments on one 70000-byte sample (it crosses a 64 KiB page; five
// copies wrap past nothing yet), loaded into `fast` as it is and into `slow` access by access.
void LoadTwice(dubla::System& fast, dubla::System& slow) {
  static PassiveHook portByPort;
  const dubla::Bytes module = dubla::testing::SharedSampleS3m(5, 70000);
  slow.pc.SetBusHook(&portByPort);
  for (dubla::System* s : {&fast, &slow}) {
    dubla::testing::PrepareForLoad(*s);
    dubla::testing::Load(*s, module);
    ASSERT_EQ(s->load.LoadStatus, dubla::LoadOk);
  }
}

// Instruments sharing one sample made the load upload it again and again
// through every port access. The machine now takes the upload's port pairs
// in runs; a passive bus hook forces the access-by-access path, and both
// must leave the same card memory at the same virtual time.
TEST(Findings, FastSampleUploadMatchesThePortByPortOne) {
  dubla::System fast, slow;
  ASSERT_NO_FATAL_FAILURE(LoadTwice(fast, slow));
  EXPECT_EQ(fast.pc.Now(), slow.pc.Now());
  EXPECT_GT(fast.pc.Now(), 5u * 70000 * 2);
  EXPECT_EQ(fast.gus.SampleAddress, slow.gus.SampleAddress);
  EXPECT_EQ(fast.gus.GusDramNext, slow.gus.GusDramNext);
  for (uint32_t a = 0; a < 5 * 70010; ++a) ASSERT_EQ(fast.pc.gf1()->MemoryByte(a), slow.pc.gf1()->MemoryByte(a)) << a;
}

// Without a card the upload took every access one by one (--info of such a
// song took forty seconds); it now takes the same runs, spending the same
// time and writing nothing, and the timer interrupts fall where they fell.
TEST(Findings, NoCardUploadSpendsTheTimeThePortsWould) {
  const dubla::SystemConfig noCard{.pc = {.gf1 = {.present = false}}};
  dubla::System fast(noCard), slow(noCard);
  ASSERT_NO_FATAL_FAILURE(LoadTwice(fast, slow));
  EXPECT_EQ(fast.pc.Now(), slow.pc.Now());
  EXPECT_GT(fast.pc.Now(), 5u * 70000 * 2);
  EXPECT_EQ(fast.pc.BiosTickCount(), slow.pc.BiosTickCount());
  EXPECT_EQ(fast.pc.pic().lost, slow.pc.pic().lost);
  EXPECT_EQ(fast.gus.GusDramNext, slow.gus.GusDramNext);
}

}  // namespace

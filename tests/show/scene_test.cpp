#include "show/scene.h"

#include <gtest/gtest.h>

#include "show/palette.h"
#include "show/pictures.h"
#include "show_watch.h"
#include "support/test_data.h"
#include "system.h"
#include "test_song.h"

namespace {

using dubla::System;

// The script alone, on the test pictures, released by a stand-in song.
struct SceneTest : ::testing::Test {
  SceneTest() {
    dubla::SetGraphicsMode(s);
    auto& b = s.show.FrameBuffers;
    for (auto*& buffer : b) buffer = s.platform.HeapAlloc(dubla::FrameBufferSize);
    const int holds[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 64000; ++i) b[k][i] = support::PicturePixel(holds[k], i % 320, i / 320);
    for (int i = 0; i < 768; ++i) s.show.PicturePalette[i] = support::PalettePick(0, i);
    dubla::UploadPalette(s, s.show.PicturePalette);
    s.pc.vga().SetFrameSink(&watch);
  }

  System s{support::NoCard()};
  showtest::TestSong song{s};
  showtest::ShowWatch watch{s};
};

TEST_F(SceneTest, FollowsTheScriptOnASongThatPlaysItsOrdersInTurn) {
  dubla::SceneScript(s);
  showtest::ExpectScriptFollowed(watch);
  showtest::ExpectFlashAndPlasmaOnScreen(watch);
  EXPECT_NEAR(double(watch.At(dubla::SceneStep::GreysLit).time - watch.At(dubla::SceneStep::RevealGreys).time),
              double(machine::MsToClocks(350)), 100.0);
}

TEST_F(SceneTest, WaitsWhoseConditionHoldsReturnAtOnce) {
  song.playing = false;
  s.seq.SongOrder = 3;
  s.seq.SongRow = 0;
  const uint64_t start = s.pc.Now();
  dubla::WaitOrder(s, 3);
  dubla::WaitRow(s, 0);
  dubla::WaitRowNot(s, 5);
  EXPECT_LE(s.pc.Now() - start, 3 * 1193u);  // a read apiece, each up to the next interrupt
}

TEST_F(SceneTest, SpriteMarchGoesOnIntoTheNextPatternWhenRowFiftyTwoPassesUnseen) {
  s.seq.SongRow = 53;
  dubla::SpriteMarch(s, s.show.FrameBuffers[1], 284, 0, 319, 100);
  EXPECT_EQ(s.seq.SongOrder, 1);
  EXPECT_EQ(s.seq.SongRow, 52);
}

}  // namespace

// The pictures as the show uses them: pieces only where the script copies,
// the title in the entries that light it, colours that survive the effects.
#include <gtest/gtest.h>

#include <set>

#include "artwork.h"

namespace {

using makedata::Canvas;
using makedata::Rect;

bool InAny(const std::vector<Rect>& rects, int x, int y) {
  for (const Rect& r : rects)
    if (r.Contains(x, y)) return true;
  return false;
}

std::set<uint8_t> ColoursIn(const Canvas& c, Rect r) {
  std::set<uint8_t> used;
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x) used.insert(c.Get(x, y));
  return used;
}

TEST(ArtworkTest, SheetsHoldNothingButTheKeyOutsideTheCopiedRectangles) {
  const struct {
    const char* name;
    Canvas sheet;
    const std::vector<Rect>& pieces;
  } sheets[] = {{"picture 2", makedata::DrawTitleSheet(), makedata::TitleSheetPieces},
                {"picture 1", makedata::DrawCollageSheet(), makedata::CollageSheetPieces}};
  for (const auto& s : sheets) {
    SCOPED_TRACE(s.name);
    int stray = 0;
    for (int y = 0; y < makedata::Height; ++y)
      for (int x = 0; x < makedata::Width; ++x) stray += !InAny(s.pieces, x, y) && s.sheet.Get(x, y) != makedata::Key;
    EXPECT_EQ(stray, 0);
    for (const Rect& r : s.pieces)
      EXPECT_GT(ColoursIn(s.sheet, r).size(), 1u) << "empty piece at " << r.x1 << "," << r.y1;
  }
}

TEST(ArtworkTest, TitleUsesExactlyTheEntriesThatLightOneByOne) {
  const std::set<uint8_t> used = ColoursIn(makedata::DrawTitleSheet(), makedata::TitleSheetPieces[0]);
  std::set<uint8_t> expected{makedata::Key};
  for (int e = makedata::TitleFirst; e <= makedata::TitleLast; ++e) expected.insert(static_cast<uint8_t>(e));
  EXPECT_EQ(used, expected);
}

// Until the last scene, entries 6 to 13 are black and 0 and 255 the opening's
// violet; nothing else shown before then may rely on them.
TEST(ArtworkTest, PicturesShownBeforeTheLastSceneAvoidTheOpeningsEntries) {
  const auto reserved = [](uint8_t c) { return c == 0 || (c >= 6 && c <= 13); };
  const Canvas title = makedata::DrawTitleSheet();
  const struct {
    const char* name;
    Canvas canvas;
    Rect area;
    bool keyed;
  } shown[] = {{"backdrop", makedata::DrawBackdrop(), makedata::Screen, false},
               {"first sprite", title, makedata::TitleSheetPieces[1], true},
               {"halves and pieces", title, {0, 101, 319, 199}, true},
               {"second sprite", makedata::DrawCollageSheet(), makedata::CollageSheetPieces[0], true}};
  for (const auto& s : shown) {
    SCOPED_TRACE(s.name);
    for (uint8_t c : ColoursIn(s.canvas, s.area)) {
      EXPECT_FALSE(reserved(c)) << int{c};
      if (!s.keyed) {
        EXPECT_NE(c, makedata::Key);
      }
    }
  }
}

// After a flash-in the DAC shows c + 2 for c <= 61 and 0 for 62 and 63.
TEST(ArtworkTest, PaletteKeepsClearOfTheLevelsTheFlashTurnsDark) {
  const makedata::Palette p = makedata::ShowPalette();
  for (size_t i = 0; i < p.size(); ++i) EXPECT_LE(p[i], 61) << "entry " << i / 3;
  for (size_t e : {size_t{0}, size_t{255}}) {
    EXPECT_EQ(p[e * 3], 5);
    EXPECT_EQ(p[e * 3 + 1], 0);
    EXPECT_EQ(p[e * 3 + 2], 10);
  }
}

}  // namespace

#include "artwork.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "fixed_math.h"
#include "font.h"

namespace makedata {

// The rectangles the scene script copies (corners inclusive).
const std::vector<Rect> TitleSheetPieces = {
    {0, 0, 284, 100},                           // title, keyed, entries 6..12
    {284, 0, 319, 100},                         // first marching sprite
    {248, 100, 319, 199},                       // left half
    {158, 100, 248, 199},                       // right half
    {0, 100, 20, 132},    {20, 100, 169, 132},  // order 5
    {149, 132, 169, 199}, {0, 132, 149, 199},   // order 6
};

const std::vector<Rect> CollageSheetPieces = {
    {268, 42, 300, 148},  // second marching sprite
    {221, 156, 312, 199}, {1, 0, 65, 36},      {89, 35, 189, 70},  {262, 0, 319, 33}, {1, 120, 130, 155},
    {199, 0, 262, 38},    {1, 81, 133, 119},   {1, 154, 124, 184}, {69, 0, 197, 31},  {132, 115, 256, 153},
    {125, 153, 222, 199}, {138, 72, 242, 112}, {10, 34, 81, 81},
};

namespace {

struct Rgb {
  int r, g, b;
};

// Linear runs between key colours; every level stays at 61 or below, since
// the flash-in leaves 62 and 63 dark.
void Ramp(Palette& p, int first, int count, std::initializer_list<Rgb> keys) {
  const std::vector<Rgb> k(keys);
  const int spans = static_cast<int>(k.size()) - 1;
  for (int i = 0; i < count; ++i) {
    const int pos = i * spans * 256 / (count - 1);
    const int seg = std::min(pos / 256, spans - 1);
    const int f = pos - seg * 256;
    const Rgb& a = k[static_cast<size_t>(seg)];
    const Rgb& b = k[static_cast<size_t>(seg) + 1];
    const size_t e = static_cast<size_t>(first + i) * 3;
    p[e] = static_cast<uint8_t>(std::min(61, a.r + (b.r - a.r) * f / 256));
    p[e + 1] = static_cast<uint8_t>(std::min(61, a.g + (b.g - a.g) * f / 256));
    p[e + 2] = static_cast<uint8_t>(std::min(61, a.b + (b.b - a.b) * f / 256));
  }
}

int RampLength(uint8_t ramp) {
  if (ramp == SkyRamp) return 64;
  if (ramp == RoseRamp) return 16;
  return RampSize;
}

// The entry of a ramp at a level, held inside the ramp.
uint8_t In(uint8_t ramp, int level) { return static_cast<uint8_t>(ramp + std::clamp(level, 0, RampLength(ramp) - 1)); }

// A ramp level with a fractional part (in 16ths) spread by ordered dither.
uint8_t Dithered(uint8_t ramp, int level16, int x, int y) { return In(ramp, (level16 + Bayer(x, y)) / 16); }

// A banana lying along x from x0 to x1: its middle line bows down by sag,
// its half-thickness grows from the pointed tips to h in the middle.
// Lit from above; dark outline, brown tips and a stem at the x0 end.
void Banana(Canvas& c, int x0, int x1, int yTips, int sag, int h, bool flat = false, uint8_t flatColour = 0) {
  const int len = x1 - x0;
  for (int x = x0; x <= x1; ++x) {
    const int t = (x - x0) * 256 / len;  // 0..256
    const int bow = t * (256 - t) / 64;  // 0..256
    const int yc = yTips + sag * bow / 256;
    const int half = (h * ISqrt(int64_t{bow} * 256) + 128) / 256;
    for (int y = yc - half; y <= yc + half; ++y) {
      if (flat) {
        c.Set(x, y, flatColour);
        continue;
      }
      const int across = half ? (y - (yc - half)) * 32 / (2 * half + 1) : 16;  // 0 top .. 31 bottom
      const bool edge = y == yc - half || y == yc + half;
      uint8_t colour = In(BananaRamp, 30 - std::abs(across - 9) * 26 / 22);
      if (edge) colour = In(BananaRamp, 6);
      if (t < 14 || t > 242) colour = In(SandRamp, 4);
      c.Set(x, y, colour);
    }
  }
  if (!flat)
    for (int i = 1; i <= 4; ++i) c.Set(x0 - i, yTips - i / 2, In(SandRamp, 8));  // stem
}

// The same banana standing up: along y from y0 to y1, bowing right by sag.
void StandingBanana(Canvas& c, int y0, int y1, int xTips, int sag, int h) {
  const int len = y1 - y0;
  for (int y = y0; y <= y1; ++y) {
    const int t = (y - y0) * 256 / len;
    const int bow = t * (256 - t) / 64;
    const int xc = xTips + sag * bow / 256;
    const int half = (h * ISqrt(int64_t{bow} * 256) + 128) / 256;
    for (int x = xc - half; x <= xc + half; ++x) {
      const int across = half ? (x - (xc - half)) * 32 / (2 * half + 1) : 16;
      const bool edge = x == xc - half || x == xc + half;
      uint8_t colour = In(BananaRamp, 30 - std::abs(across - 10) * 26 / 22);
      if (edge) colour = In(BananaRamp, 6);
      if (t < 12 || t > 244) colour = In(SandRamp, 4);
      c.Set(x, y, colour);
    }
  }
  for (int i = 1; i <= 4; ++i) c.Set(xTips - i / 2, y0 - i, In(SandRamp, 8));
}

void Line(Canvas& c, int x0, int y0, int x1, int y1, int radius, uint8_t colour) {
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    const int x = x0 + (steps ? (x1 - x0) * i / steps : 0);
    const int y = y0 + (steps ? (y1 - y0) * i / steps : 0);
    if (radius == 0)
      c.Set(x, y, colour);
    else
      FillDisc(c, x, y, radius, colour);
  }
}

// A palm: a leaning trunk and drooping fronds, all in one colour.
void Palm(Canvas& c, int baseX, int baseY, int height, int lean, uint8_t colour, int frondLength, int bark = -1) {
  int topX = baseX, topY = baseY;
  for (int i = 0; i <= height; ++i) {
    const int x = baseX + lean * i * i / (height * height);
    const int y = baseY - i;
    const int r = 4 - 2 * i / height;
    FillDisc(c, x, y, r, bark < 0 ? colour : In(SandRamp, bark + (i % 6 < 3 ? 4 : 0)));
    if (i % 6 == 3) c.Set(x - r, y, In(GreyRamp, 0));  // rings on the bark
    topX = x;
    topY = y;
  }
  // Seven fronds fanned around the crown; each sags more the further it goes.
  constexpr int angles[] = {170, 140, 110, 90, 70, 40, 10};  // degrees from +x, upward
  for (int a : angles) {
    const uint32_t phase = static_cast<uint32_t>(a * SineSteps / 360);
    const int dx = Sine(phase + SineSteps / 4), dy = -Sine(phase);
    for (int s = 0; s <= frondLength; ++s) {
      const int x = topX + dx * s / SineScale;
      const int y = topY + dy * s / SineScale + 3 * s * s / (frondLength * 4);
      // A leaf: widest in the middle, pointed at both ends; big ones get a feathered edge.
      const int widest = frondLength >= 24 ? 3 : 2, l2 = frondLength * frondLength;
      FillDisc(c, x, y, (widest * 4 * s * (frondLength - s) + l2 / 2) / l2, colour);
      if (frondLength >= 24 && s % 3 == 0 && s > 2) Line(c, x, y, x + dx / (SineScale / 3) / 2, y + 4, 0, colour);
    }
  }
  FillDisc(c, topX - 2, topY + 4, 2, colour);  // coconuts
  FillDisc(c, topX + 3, topY + 4, 2, colour);
}

void Sun(Canvas& c, int cx, int cy, int r, bool rays) {
  Paint(c, {cx - r, cy - r, cx + r, cy + r}, [&](int x, int y) {
    const int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
    if (d2 > r * r) return -1;
    return static_cast<int>(Dithered(SkyRamp, (63 - (y - (cy - r)) * 18 / (2 * r)) * 16 - 8, x, y));
  });
  if (!rays) return;
  for (int a = 0; a < 12; ++a) {
    const uint32_t phase = static_cast<uint32_t>(a * SineSteps / 12);
    const int dx = Sine(phase + SineSteps / 4), dy = Sine(phase);
    Line(c, cx + dx * (r + 3) / SineScale, cy + dy * (r + 3) / SineScale, cx + dx * (r + 8) / SineScale,
         cy + dy * (r + 8) / SineScale, 1, In(BananaRamp, 26));
  }
}

// A rounded card with a vertical gradient, a dark rim and a lit top edge.
void Card(Canvas& c, Rect r, uint8_t ramp, int from, int to) {
  constexpr int round = 4;
  Paint(c, r, [&](int x, int y) {
    const int cx = std::clamp(x, r.x1 + round, r.x2 - round), cy = std::clamp(y, r.y1 + round, r.y2 - round);
    const int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
    if (d2 > round * round) return -1;
    if (d2 > (round - 1) * (round - 1) || x == r.x1 || x == r.x2 || y == r.y1 || y == r.y2)
      return static_cast<int>(In(ramp, 2));
    if (y == r.y1 + 1) return static_cast<int>(In(ramp, to + 8));
    return static_cast<int>(Dithered(ramp, (from + (to - from) * (y - r.y1) / std::max(1, r.H() - 1)) * 16, x, y));
  });
}

void Label(Canvas& c, Rect r, uint8_t ramp, std::string_view top, std::string_view main, int scale) {
  Card(c, r, ramp, 20, 8);
  const int cx = (r.x1 + r.x2 + 1) / 2;
  if (top.empty()) {
    DrawTextCentred(c, main, scale, cx, (r.y1 + r.y2 + 1) / 2, White, Black);
    return;
  }
  const int gap = 3, h = 7 + gap + 7 * scale;
  const int y = (r.y1 + r.y2 + 1) / 2 - h / 2;
  DrawTextCentred(c, top, 1, cx, y + 3, In(ramp, 31), Black);
  DrawTextCentred(c, main, scale, cx, y + 7 + gap + 7 * scale / 2, White, Black);
}

// Three bananas fanned from one stem.
void Bunch(Canvas& c, Rect r) {
  const int w = r.W();
  const int h = r.H();
  Banana(c, r.x1 + 6, r.x2 - 6, r.y1 + h / 4, h / 3, h / 6);
  Banana(c, r.x1 + 10, r.x2 - 16, r.y1 + h / 4 + h / 5, h / 3, h / 6);
  Banana(c, r.x1 + 14, r.x2 - 28, r.y1 + h / 4 + 2 * h / 5, h / 3, h / 6);
  FillRect(c, {r.x1 + 2, r.y1 + h / 4 - 3, r.x1 + 6 + w / 20, r.y1 + h / 4 + 2 * h / 5}, In(SandRamp, 6));
}

// A character: a banana with eyes, a grin, arms and legs.
void BananaFellow(Canvas& c, Rect r, bool peeled) {
  const int top = r.y1 + 6, bottom = r.y2 - 24;
  const int x = r.x1 + 6;
  const int body = (r.W() - 12) / 2;
  StandingBanana(c, top, bottom, x + 4, body, body - 2);
  const int mid = x + 4 + body * 3 / 4;
  if (peeled) {
    // Peel hanging in three flaps; the white fruit shows above them.
    Paint(c, {r.x1, top, r.x2, top + (bottom - top) / 3}, [&](int px, int py) {
      const uint8_t v = c.Get(px, py);
      return v >= BananaRamp && v < BananaRamp + RampSize ? static_cast<int>(In(GreyRamp, 24 + (v - BananaRamp) / 5))
                                                          : -1;
    });
    for (int f = 0; f < 3; ++f) {
      const int fx = mid - 8 + f * 8, fy = top + (bottom - top) / 3;
      Line(c, fx, fy, fx - 4 + f * 4, fy + 10, 2, In(BananaRamp, 20 - f * 3));
    }
  }
  const int eyes = top + (bottom - top) * 2 / 5 + (peeled ? 8 : 0);
  for (int e : {-4, 4}) {
    FillDisc(c, mid + e, eyes, 2, White);
    c.Set(mid + e + 1, eyes, Black);
  }
  for (int i = -3; i <= 3; ++i) c.Set(mid + i, eyes + 8 - i * i / 4, In(SandRamp, 2));  // grin
  const uint8_t limb = In(SandRamp, 3);
  Line(c, mid - body / 2 - 2, eyes + 12, r.x1 + 1, eyes + 20, 0, limb);  // arms
  Line(c, mid + body / 2 + 1, eyes + 12, r.x2 - 1, eyes + 6, 0, limb);
  Line(c, mid - 3, bottom - 4, mid - 7, r.y2 - 3, 1, limb);  // legs
  Line(c, mid + 3, bottom - 4, mid + 7, r.y2 - 3, 1, limb);
  FillRect(c, {mid - 11, r.y2 - 3, mid - 5, r.y2 - 1}, Black);  // shoes
  FillRect(c, {mid + 5, r.y2 - 3, mid + 11, r.y2 - 1}, Black);
}

void Stars(Canvas& c, Rect area, int count, uint32_t seed) {
  Rng rng{seed};
  for (int i = 0; i < count; ++i) {
    const int x = area.x1 + static_cast<int>(rng.Next() % static_cast<uint32_t>(area.W()));
    const int y = area.y1 + static_cast<int>(rng.Next() % static_cast<uint32_t>(area.H()));
    const int bright = 14 + static_cast<int>(rng.Next() % 18);
    c.Set(x, y, In(GreyRamp, bright));
    if (bright > 28) {
      for (int d : {-1, 1}) {
        c.Set(x + d, y, In(GreyRamp, bright - 10));
        c.Set(x, y + d, In(GreyRamp, bright - 10));
      }
    }
  }
}

}  // namespace

Palette ShowPalette() {
  Palette p{};
  auto set = [&](int e, Rgb v) {
    p[static_cast<size_t>(e) * 3] = static_cast<uint8_t>(v.r);
    p[static_cast<size_t>(e) * 3 + 1] = static_cast<uint8_t>(v.g);
    p[static_cast<size_t>(e) * 3 + 2] = static_cast<uint8_t>(v.b);
  };
  set(Background, {5, 0, 10});
  set(Black, {0, 0, 0});
  set(White, {61, 61, 61});
  Ramp(p, 3, 3, {{20, 20, 20}, {40, 40, 40}});
  Ramp(p, TitleFirst, 8, {{56, 56, 56}, {61, 61, 61}});
  Ramp(p, SkyRamp, 64,
       {{3, 1, 12}, {10, 3, 26}, {24, 6, 36}, {42, 10, 38}, {56, 20, 32}, {61, 36, 22}, {61, 50, 20}, {61, 60, 36}});
  Ramp(p, BananaRamp, RampSize, {{10, 5, 0}, {34, 20, 0}, {56, 42, 2}, {61, 56, 10}, {61, 61, 40}});
  Ramp(p, GreenRamp, RampSize, {{0, 5, 2}, {3, 18, 6}, {14, 38, 8}, {40, 58, 18}});
  Ramp(p, SeaRamp, RampSize, {{0, 2, 10}, {3, 9, 26}, {8, 26, 42}, {28, 50, 58}});
  Ramp(p, SandRamp, RampSize, {{8, 3, 1}, {26, 14, 6}, {46, 34, 18}, {60, 52, 38}});
  Ramp(p, GreyRamp, RampSize, {{0, 0, 0}, {61, 61, 61}});
  Ramp(p, RoseRamp, 16, {{18, 0, 8}, {54, 8, 22}, {61, 40, 50}});
  set(254, {61, 61, 61});
  set(Key, {5, 0, 10});
  return p;
}

// A sunset over the sea: banana moon, stars, a striped sun, palm islands.
Canvas DrawBackdrop() {
  Canvas c(Background);
  constexpr int horizon = 132;
  Paint(c, {0, 0, Width - 1, horizon - 1},
        [&](int x, int y) { return static_cast<int>(Dithered(SkyRamp, y * 60 * 16 / (horizon - 1), x, y)); });
  Stars(c, {0, 0, Width - 1, 70}, 90, 0x5EED5u);
  Banana(c, 112, 150, 14, 20, 7);  // the moon

  // The sun: its lower half cut by widening bands of sky.
  constexpr int sunX = 206, sunY = 104, sunR = 44;
  Paint(c, {sunX - sunR, sunY - sunR, sunX + sunR, horizon - 1}, [&](int x, int y) {
    const int dx = x - sunX, dy = y - sunY;
    if (dx * dx + dy * dy > sunR * sunR) return -1;
    const int below = y - (sunY - 6);
    if (below > 0 && (below % 9) < 1 + below / 9) return -1;
    return static_cast<int>(Dithered(SkyRamp, (63 - (y - (sunY - sunR)) * 22 / (2 * sunR)) * 16, x, y));
  });

  // The sea: lighter at the horizon, with wave glints and the sun's broken reflection.
  Rng waves{0xA11CEu};
  Paint(c, {0, horizon, Width - 1, Height - 1}, [&](int x, int y) {
    const int depth = y - horizon;
    return static_cast<int>(Dithered(SeaRamp, (15 - depth * 13 / (Height - horizon)) * 16, x, y));
  });
  for (int y = horizon + 1; y < Height; y += 2) {
    const int depth = y - horizon;
    const int span = sunR - depth / 3;
    const int wobble = Sine(static_cast<uint32_t>(y * 300)) * 4 / SineScale;
    for (int x = sunX - span + wobble; x <= sunX + span + wobble; ++x)
      if ((x * 7 + y * 3) % 23 > depth / 8) c.Set(x, y, In(SkyRamp, 56 - depth / 4));
    for (int k = 0; k < 3; ++k) {
      const int wx = static_cast<int>(waves.Next() % Width), len = 4 + depth / 6;
      for (int x = wx; x < wx + len; ++x)
        if (std::abs(x - sunX) > span + 6) c.Set(x, y, In(SeaRamp, 20 + depth / 12));
    }
  }

  // Islands and palms, dark against the sunset.
  const uint8_t shadow = In(SkyRamp, 0);
  Paint(c, {0, horizon - 14, 130, Height - 1}, [&](int x, int y) {
    const int top = horizon - 12 + (x * x) / 700;
    return y >= top && y <= horizon + 6 - (x > 100 ? (x - 100) / 3 : 0) ? static_cast<int>(shadow) : -1;
  });
  Paint(c, {250, horizon - 8, Width - 1, horizon + 3}, [&](int x, int y) {
    const int top = horizon - 6 + (Width - x) * (Width - x) / 900;
    return y >= top ? static_cast<int>(shadow) : -1;
  });
  Palm(c, 40, horizon - 6, 78, 22, shadow, 30);
  Palm(c, 78, horizon - 4, 52, -10, shadow, 22);
  Palm(c, 292, horizon - 3, 44, -12, shadow, 20);
  return c;
}

// The opening title, the first marcher, the two halves and the pieces of orders 5 and 6.
Canvas DrawTitleSheet() {
  Canvas c(Key);
  // Title: each part in its own entry, so it lights up part by part.
  c.clip = Rect{0, 0, 283, 99};
  const char* letters = "DUBLA";
  for (int i = 0; i < 5; ++i) {
    const Mask m = TextMask(std::string_view(letters + i, 1), 8);
    DrawMask(c, m, 26 + i * 48, 4, static_cast<uint8_t>(TitleFirst + i));
  }
  Banana(c, 40, 244, 60, 12, 5, true, TitleFirst + 5);
  DrawTextCentred(c, "A BANANA PRODUCTION", 2, 142, 90, TitleLast);

  c.clip = Rect{285, 0, 319, 99};
  BananaFellow(c, c.clip, false);

  // The halves: "DUB" and "LA", shown side by side twice across the middle.
  c.clip = Rect{249, 101, 318, 198};
  Card(c, {251, 103, 316, 196}, SeaRamp, 4, 16);
  {
    // A small sunset in a window of the card.
    const Rect window{255, 107, 312, 168};
    constexpr int horizon = 152, sunX = 284, sunY = 140, sunR = 17;
    Paint(c, window, [&](int x, int y) {
      if (y >= horizon) {
        const bool glint = (x * 5 + y * 11) % 13 < 3 && std::abs(x - sunX) < sunR - (y - horizon);
        return static_cast<int>(glint ? In(SkyRamp, 54) : Dithered(SeaRamp, (14 - (y - horizon) / 2) * 16, x, y));
      }
      const int dx = x - sunX, dy = y - sunY, below = y - sunY;
      if (dx * dx + dy * dy <= sunR * sunR && !(below > 0 && below % 5 < 1 + below / 6))
        return static_cast<int>(In(SkyRamp, 63 - (y - (sunY - sunR)) * 16 / (2 * sunR)));
      return static_cast<int>(Dithered(SkyRamp, (8 + (y - window.y1) * 44 / (horizon - window.y1)) * 16, x, y));
    });
  }
  DrawTextCentred(c, "DUB", 2, 284, 184, White, Black);
  c.clip = Rect{170, 101, 237, 198};
  Card(c, {170, 103, 236, 196}, RoseRamp, 2, 12);
  c.clip = Rect{173, 105, 233, 194};
  StandingBanana(c, 110, 168, 188, 22, 10);
  c.clip = Rect{170, 101, 237, 198};
  DrawTextCentred(c, "LA", 2, 203, 184, White, Black);

  // Order 5: a small banana, then a banner beside it.
  c.clip = Rect{1, 101, 19, 131};
  StandingBanana(c, 106, 128, 4, 9, 5);
  c.clip = Rect{42, 102, 156, 131};
  Card(c, {42, 103, 156, 130}, GreenRamp, 18, 6);
  DrawTextCentred(c, "BANANAS!", 2, 100, 117, White, Black);

  // Order 6: a rounded post, then a sign beside it.
  c.clip = Rect{150, 134, 157, 197};
  Card(c, {150, 134, 157, 197}, BananaRamp, 26, 10);
  c.clip = Rect{22, 134, 147, 197};
  Card(c, {22, 135, 147, 196}, SkyRamp, 14, 4);
  DrawTextCentred(c, "PEEL", 4, 85, 153, In(BananaRamp, 29), Black);
  DrawTextCentred(c, "THE BEAT", 2, 85, 182, White, Black);
  return c;
}

// The second marcher and the thirteen pieces of the last scene.
Canvas DrawCollageSheet() {
  Canvas c(Key);
  auto inside = [&](size_t i) {
    c.clip = CollageSheetPieces[i].Inset(3);
    return c.clip;
  };
  c.clip = CollageSheetPieces[0].Inset(1);
  BananaFellow(c, c.clip, true);
  Label(c, inside(1), RoseRamp, "", "DUBLA", 2);
  {
    const Rect r = inside(2);
    Sun(c, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2, 9, true);
  }
  Label(c, inside(3), SeaRamp, "", "BANANAS", 2);
  {
    const Rect r = inside(4);
    Banana(c, r.x1 + 5, r.x2 - 1, r.y1 + 4, 18, 6);
  }
  Label(c, inside(5), SandRamp, "MADE WITH", "BANANAS", 2);
  {
    const Rect r = inside(6);
    Palm(c, r.x1 + 22, r.y2, 24, 10, In(GreenRamp, 14), 18, 6);
  }
  Label(c, inside(7), GreenRamp, "OUR OWN FONT", "HOME GROWN", 2);
  {
    // The script clips this piece at row 183; stay above it.
    Rect r = inside(8);
    r.y2 = 183 - 3;
    c.clip = r;
    Label(c, r, SkyRamp, "", "THANK YOU", 2);
  }
  Label(c, inside(9), RoseRamp, "", "GF1 SOUND", 2);
  Bunch(c, inside(10));
  Label(c, inside(11), GreenRamp, "", "VGA", 4);
  Label(c, inside(12), SkyRamp, "", "320X200", 2);
  {
    const Rect r = inside(13);
    Banana(c, r.x1 + 6, r.x2 - 2, r.y1 + 6, 22, 9);
  }
  return c;
}

}  // namespace makedata

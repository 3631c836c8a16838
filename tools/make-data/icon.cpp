#include "icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

namespace makedata {

namespace {

// The drawing's own units: a 256 x 256 square.
constexpr double Extent = 256;

struct Colour {
  int r, g, b;
};

// A vertical run from `top` at y0 to `bottom` at y1, held beyond them.
struct Fill {
  const char* name;
  Colour top, bottom;
  double y0 = 0, y1 = Extent;
};

enum class Form { RoundedSquare, Rect, Disc };

struct Shape {
  Form form;
  double x, y, w, h;  // Rect: corner and size; Disc: centre and radius (w); RoundedSquare: corner radius (w)
  Fill fill;
  // A disc bitten out of the shape (radius 0: none), for the crescent moon.
  double biteX = 0, biteY = 0, biteR = 0;
};

// The show's palette levels (0..63), as 8-bit colours.
constexpr Colour Vga(int r, int g, int b) { return {r * 255 / 63, g * 255 / 63, b * 255 / 63}; }

constexpr double Margin = 8, Corner = 44;  // the rounded square's inset and corner radius
constexpr double Horizon = 170;
constexpr Fill Sky{"sky", Vga(3, 1, 12), Vga(61, 40, 22), 20, Horizon};
constexpr Fill Sun{"sun", Vga(61, 60, 36), Vga(61, 36, 22), 96, Horizon};
constexpr Fill Sea{"sea", Vga(3, 9, 26), Vga(0, 2, 10), Horizon, Extent - Margin};
constexpr Fill Glint{"glint", Vga(61, 50, 20), Vga(56, 20, 32), Horizon, Extent - Margin};
constexpr Fill Moon{"moon", Vga(61, 61, 40), Vga(56, 42, 2), 30, 110};

// Back to front; everything after the square is clipped to it.
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> s;
    s.push_back({Form::RoundedSquare, Margin, Margin, Corner, 0, Sky});
    s.push_back({Form::Disc, 166, 150, 58, 0, Sun});
    // The sun's lower half cut by widening bands of sky, as in the show.
    for (int band = 0; band < 4; ++band) s.push_back({Form::Rect, 100, 128 + band * 11.0, 140, 2 + band * 2.0, Sky});
    s.push_back({Form::Rect, 0, Horizon, Extent, Extent - Horizon, Sea});
    // The sun's glints on the sea, narrowing towards the shore.
    for (int glint = 0; glint < 4; ++glint) {
      const double half = 50 - glint * 11;
      s.push_back({Form::Rect, 166 - half, Horizon + 8 + glint * 18.0, 2 * half, 6, Glint});
    }
    Shape moon{Form::Disc, 70, 72, 40, 0, Moon};
    moon.biteX = 90, moon.biteY = 56, moon.biteR = 36;
    s.push_back(moon);
    return s;
  }();
  return shapes;
}

bool InDisc(double x, double y, double cx, double cy, double r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool InRoundedSquare(double x, double y, double inset, double radius) {
  const double lo = inset + radius, hi = Extent - inset - radius;
  const double cx = std::clamp(x, lo, hi), cy = std::clamp(y, lo, hi);
  return x >= inset && x <= Extent - inset && y >= inset && y <= Extent - inset && InDisc(x, y, cx, cy, radius);
}

bool Covers(const Shape& s, double x, double y) {
  bool in = false;
  switch (s.form) {
    case Form::RoundedSquare:
      in = InRoundedSquare(x, y, s.x, s.w);
      break;
    case Form::Rect:
      in = x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h;
      break;
    case Form::Disc:
      in = InDisc(x, y, s.x, s.y, s.w);
      break;
  }
  return in && !(s.biteR > 0 && InDisc(x, y, s.biteX, s.biteY, s.biteR));
}

std::array<double, 3> ColourAt(const Fill& f, double y) {
  const double t = std::clamp((y - f.y0) / (f.y1 - f.y0), 0.0, 1.0);
  return {f.top.r + (f.bottom.r - f.top.r) * t, f.top.g + (f.bottom.g - f.top.g) * t,
          f.top.b + (f.bottom.b - f.top.b) * t};
}

std::string Hex(Colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::string IconSvg() {
  const std::vector<Shape>& shapes = Shapes();
  std::string defs, body;
  std::set<std::string> defined;
  for (const Shape& s : shapes) {
    const std::string name = s.fill.name;
    if (!defined.insert(name).second) continue;
    defs += "    <linearGradient id=\"" + name + "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" +
            Number(s.fill.y0) + "\" x2=\"0\" y2=\"" + Number(s.fill.y1) + "\"><stop offset=\"0\" stop-color=\"" +
            Hex(s.fill.top) + "\"/><stop offset=\"1\" stop-color=\"" + Hex(s.fill.bottom) + "\"/></linearGradient>\n";
  }
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    std::string attributes = " fill=\"url(#" + std::string(s.fill.name) + ")\"";
    if (s.biteR > 0) {
      const std::string id = "bite" + std::to_string(i);
      defs += "    <mask id=\"" + id + "\"><rect width=\"256\" height=\"256\" fill=\"#fff\"/><circle cx=\"" +
              Number(s.biteX) + "\" cy=\"" + Number(s.biteY) + "\" r=\"" + Number(s.biteR) + "\"/></mask>\n";
      attributes += " mask=\"url(#" + id + ")\"";
    }
    const std::string indent = i == 0 ? "  " : "    ";
    switch (s.form) {
      case Form::RoundedSquare: {
        const std::string square = "x=\"" + Number(s.x) + "\" y=\"" + Number(s.y) + "\" width=\"" +
                                   Number(Extent - 2 * s.x) + "\" height=\"" + Number(Extent - 2 * s.x) + "\" rx=\"" +
                                   Number(s.w) + "\"";
        defs += "    <clipPath id=\"square\"><rect " + square + "/></clipPath>\n";
        body += indent + "<rect " + square + attributes + "/>\n";
        break;
      }
      case Form::Rect:
        body += indent + "<rect x=\"" + Number(s.x) + "\" y=\"" + Number(s.y) + "\" width=\"" + Number(s.w) +
                "\" height=\"" + Number(s.h) + "\"" + attributes + "/>\n";
        break;
      case Form::Disc:
        body += indent + "<circle cx=\"" + Number(s.x) + "\" cy=\"" + Number(s.y) + "\" r=\"" + Number(s.w) + "\"" +
                attributes + "/>\n";
        break;
    }
    if (i == 0) body += "  <g clip-path=\"url(#square)\">\n";
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
         "  <defs>\n" +
         defs + "  </defs>\n" + body + "  </g>\n</svg>\n";
}

// Each pixel the mean of 8 x 8 samples, every sample the front-most shape
// there (over nothing, transparent).
std::vector<uint8_t> DrawIcon(int size) {
  constexpr int Samples = 8;
  const std::vector<Shape>& shapes = Shapes();
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
  const double unit = Extent / size;
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      std::array<double, 3> sum{};
      int covered = 0;
      for (int sy = 0; sy < Samples; ++sy)
        for (int sx = 0; sx < Samples; ++sx) {
          const double x = (px + (sx + 0.5) / Samples) * unit, y = (py + (sy + 0.5) / Samples) * unit;
          if (!Covers(shapes[0], x, y)) continue;
          const auto front =
              std::find_if(shapes.rbegin(), shapes.rend(), [&](const Shape& s) { return Covers(s, x, y); });
          const std::array<double, 3> c = ColourAt(front->fill, y);
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
          ++covered;
        }
      uint8_t* out = &rgba[(static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)) * 4];
      for (int k = 0; k < 3; ++k) out[k] = covered ? static_cast<uint8_t>(std::lround(sum[k] / covered)) : 0;
      out[3] = static_cast<uint8_t>(std::lround(255.0 * covered / (Samples * Samples)));
    }
  return rgba;
}

}  // namespace makedata

/*
 * Turns a PSF1 console font in memory into 256 glyphs of 16 bytes each. After the header checks,
 * the file's Unicode table, if the mode byte announces one, becomes a map from code point to glyph
 * number. Each character outside the control codes is looked up there by its code point; when the
 * map is empty, the character code itself is the glyph number.
 */
#include "font/font.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "machine/text_screen.h"

namespace font {

namespace {

constexpr uint8_t Psf1Magic0 = 0x36, Psf1Magic1 = 0x04;
constexpr uint8_t Psf1Mode512 = 0x01;
constexpr uint8_t Psf1ModeHasTab = 0x02;
constexpr uint8_t Psf1ModeHasSeq = 0x04;
constexpr size_t HeaderSize = 4;
constexpr int GlyphHeight = 16;
constexpr uint16_t TableSeparator = 0xFFFF;
constexpr uint16_t TableSequenceStart = 0xFFFE;

// The code point of a short UTF-8 string (the table holds one per byte).
char32_t DecodeUtf8(std::string_view s) {
  // Through uint8_t, as a plain char from 0x80 up may be negative and would widen to a huge code
  // point.
  const auto b = [&](size_t i) { return char32_t(uint8_t(s[i])); };
  if (s.size() == 1) return b(0);
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  // Whatever is not one or two bytes long is read as three: E2 96 88 gives 0x2000 + 0x580 + 0x08 =
  // U+2588.
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// Unicode table: for each glyph, code points up to a separator; a sequence
// marker starts combining sequences, which name no single character.
std::map<char32_t, size_t> GlyphsByCodePoint(std::span<const uint8_t> table, size_t glyphs) {
  std::map<char32_t, size_t> byCodePoint;
  size_t glyph = 0;
  bool inSequences = false;
  // Stopping after `glyphs` separators keeps each number in the map inside the glyph data; an odd
  // last byte is ignored.
  for (size_t i = 0; i + 1 < table.size() && glyph < glyphs; i += 2) {
    const uint16_t u = uint16_t(table[i] | (table[i + 1] << 8));
    if (u == TableSeparator) {
      ++glyph;
      inSequences = false;
    } else if (u == TableSequenceStart) {
      inSequences = true;
    } else if (!inSequences) {
      // emplace keeps the first glyph when a code point is listed twice.
      byCodePoint.emplace(u, glyph);
    }
  }
  return byCodePoint;
}

}  // namespace

bool Cp437FontFromPsf(std::span<const uint8_t> psf, Font8x16& font, std::string& error) {
  if (psf.size() < HeaderSize || psf[0] != Psf1Magic0 || psf[1] != Psf1Magic1) {
    error = "not a PSF1 console font";
    return false;
  }
  const uint8_t mode = psf[2];
  if (psf[3] != GlyphHeight) {
    error = "glyphs are " + std::to_string(psf[3]) + " lines tall, not 16";
    return false;
  }
  const size_t glyphs = (mode & Psf1Mode512) ? 512 : 256;
  const size_t glyphBytes = glyphs * GlyphHeight;
  // A font of 512 glyphs needs 4 + 512 * 16 = 8196 bytes before any table.
  if (psf.size() < HeaderSize + glyphBytes) {
    error = "font file is cut short";
    return false;
  }
  const auto glyphData = psf.subspan(HeaderSize, glyphBytes);
  std::map<char32_t, size_t> byCodePoint;
  if (mode & (Psf1ModeHasTab | Psf1ModeHasSeq))
    byCodePoint = GlyphsByCodePoint(psf.subspan(HeaderSize + glyphBytes), glyphs);
  for (int ch = 0; ch < 256; ++ch) {
    size_t glyph = size_t(ch);
    // Control codes have no code point of their own: their glyphs stay in place.
    const bool control = ch < 0x20 || ch == 0x7F;
    if (!byCodePoint.empty() && !control) {
      const auto found = byCodePoint.find(DecodeUtf8(machine::Cp437ToUtf8(uint8_t(ch))));
      if (found == byCodePoint.end()) {
        // The characters before this one are already in `font` when the call fails here.
        error = "font has no glyph for code page 437 character " + std::to_string(ch);
        return false;
      }
      glyph = found->second;
    }
    std::memcpy(&font[size_t(ch) * GlyphHeight], &glyphData[glyph * GlyphHeight], GlyphHeight);
  }
  return true;
}

}  // namespace font

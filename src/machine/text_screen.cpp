#include "machine/text_screen.h"

#include <algorithm>

namespace machine {

namespace {
// Code page 437, bytes 0x80 to 0xFF.
constexpr std::string_view HighHalf[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ",     "Æ", "ô", "ö", "ò",
    "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",     "¿", "⌐", "¬", "½",
    "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜",     "╛", "┐", "└", "┴",
    "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙",     "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ",     "Ω", "δ", "∞", "φ",
    "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};
constexpr uint16_t Blank = uint16_t(TextScreen::DefaultAttribute) << 8 | ' ';
}  // namespace

std::string_view Cp437ToUtf8(uint8_t ch) {
  static const auto ascii = [] {
    std::array<char, 128> a{};
    for (int i = 0; i < 128; ++i) a[i] = char(i);
    return a;
  }();
  if (ch >= 0x80) return HighHalf[ch - 0x80];
  return std::string_view(&ascii[ch], 1);
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += Cp437ToUtf8(uint8_t(c));
  return out;
}

void TextScreen::Clear() {
  cells_.fill(Blank);
  cursorRow_ = 0;
  cursorCol_ = 0;
}

void TextScreen::Scroll() {
  std::copy(cells_.begin() + Columns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - Columns, cells_.end(), Blank);
}

// Interrupt 10h, AH = 0Eh: BEL, BS, LF and CR move the cursor; every other
// byte is a glyph written with the cell's attribute.
void TextScreen::Teletype(uint8_t ch) {
  switch (ch) {
    case 0x07:
      return;
    case 0x08:
      if (cursorCol_ > 0) --cursorCol_;
      return;
    case 0x0D:
      cursorCol_ = 0;
      return;
    case 0x0A:
      if (sink_) sink_->OnConsoleText("\n");
      if (++cursorRow_ == Rows) {
        Scroll();
        cursorRow_ = Rows - 1;
      }
      return;
    default:
      break;
  }
  uint16_t& cell = cells_[cursorRow_ * Columns + cursorCol_];
  cell = uint16_t((cell & 0xFF00) | ch);
  if (sink_) sink_->OnConsoleText(Cp437ToUtf8(ch));
  if (++cursorCol_ == Columns) {
    cursorCol_ = 0;
    if (++cursorRow_ == Rows) {
      Scroll();
      cursorRow_ = Rows - 1;
    }
  }
}

std::string TextScreen::RowText(int row) const {
  std::string s;
  for (int col = 0; col < Columns; ++col) s += char(Char(row, col));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace machine

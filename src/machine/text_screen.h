// The 80x25 colour text screen (B800h) and the BIOS teletype that writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace machine {

// Gets every character the teletype writes, converted to UTF-8, so the host
// terminal shows what the PC's screen shows.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void OnConsoleText(std::string_view utf8) = 0;
};

class TextScreen {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;
  static constexpr uint8_t DefaultAttribute = 0x07;

  TextScreen() { Clear(); }

  void Clear();  // blank cells, cursor top left
  void Teletype(uint8_t ch);
  uint8_t Char(int row, int col) const { return uint8_t(cells_[row * Columns + col] & 0xFF); }
  uint8_t Attribute(int row, int col) const { return uint8_t(cells_[row * Columns + col] >> 8); }
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  // Row text without trailing blanks, as code page 437 bytes.
  std::string RowText(int row) const;
  void SetConsoleSink(ConsoleSink* sink) { sink_ = sink; }

 private:
  void Scroll();

  std::array<uint16_t, Columns * Rows> cells_{};
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  ConsoleSink* sink_ = nullptr;
};

// One code page 437 byte as UTF-8.
std::string_view Cp437ToUtf8(uint8_t ch);
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace machine

// Stands in for the player in the show's tests: from the timer interrupt at
// 1000 Hz it moves the song position one row every 120 ms (speed 6 at tempo
// 125), 64 rows a pattern, through `orders` orders and round again.
#pragma once

#include "system.h"

namespace showtest {

class TestSong {
 public:
  explicit TestSong(dubla::System& s, int orders = 12) : s_(s), orders_(orders) {
    saved_ = s.platform.GetVector(8);
    s.platform.SetVector(8, machine::Vector{&TestSong::Interrupt, this});
    s.platform.Out8(0x43, 0x36);
    s.platform.Out8(0x40, 1193 & 0xFF);
    s.platform.Out8(0x40, 1193 >> 8);
  }
  ~TestSong() { s_.platform.SetVector(8, saved_); }
  TestSong(const TestSong&) = delete;
  TestSong& operator=(const TestSong&) = delete;

  bool playing = true;

 private:
  static constexpr int MsPerRow = 120;

  static void Interrupt(void* ctx) {
    auto* song = static_cast<TestSong*>(ctx);
    if (song->playing && ++song->ms == MsPerRow) {
      song->ms = 0;
      song->NextRow();
    }
    song->s_.platform.Out8(0x20, 0x20);
  }
  void NextRow() {
    auto& q = s_.seq;
    if (++q.SongRow == 64) {
      q.SongRow = 0;
      q.SongOrder = uint8_t((q.SongOrder + 1) % orders_);
    }
    if (s_.events.position) s_.events.position();
  }

  dubla::System& s_;
  int orders_;
  int ms = 0;
  machine::Vector saved_;
};

}  // namespace showtest

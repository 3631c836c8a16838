// The page's side of the program (page_library.js) and what both pages share:
// the sound handed to the page, and the picture put on its canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/polyphase.h"
#include "machine/gf1.h"
#include "machine/text_screen.h"
#include "machine/vga.h"

extern "C" {
void dubla_page_audio(const int16_t* frames, size_t count);
void dubla_page_audio_end();
void dubla_page_picture(const uint8_t* rgba, int firstRow, int endRow);
double dubla_page_lead_seconds();
int dubla_page_stop_requested();
}

namespace web {

// The page plays sound at this rate; the card's rates (617400 / voices) all
// reach it through the polyphase filter, and 14 voices make it exactly.
inline constexpr uint32_t PageRate = 44100;

// The card's sound at the page's rate: frames at that rate as the card made
// them, any other rate through the polyphase filter (drained when the rate
// changes, so nothing is lost or doubled). Handed to the page, or kept.
class PageSound : public machine::AudioSink {
 public:
  explicit PageSound(bool keep = false) : keep_(keep) {}

  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) override;
  // What the filter still holds goes out too.
  void Drain();
  // The frames before `frame`, counted from the first, are dropped: a seek
  // plays on to its target unheard. Counted, not muted for a while, since
  // the limiter's look-ahead still holds sound of the part skipped when the
  // target is reached.
  void SkipTo(uint64_t frame) { skipTo_ = frame; }
  // The frames kept, interleaved, when made with `keep`.
  const std::vector<int16_t>& Kept() const { return kept_; }
  void Reserve(size_t frames) { kept_.reserve(2 * frames); }

 private:
  void Out(const int16_t* frames, size_t frameCount);

  bool keep_;
  uint64_t skipTo_ = 0;
  uint64_t made_ = 0;  // frames at the page's rate so far
  uint32_t rate_ = 0;
  std::unique_ptr<audio::Polyphase> filter_;
  std::vector<int16_t> converted_;
  std::vector<int16_t> kept_;
};

// The card's frames as they come, at its own rate (a run on virtual time).
class CardSound : public machine::AudioSink {
 public:
  void OnAudio(const int16_t* frames, size_t frameCount, uint32_t) override { dubla_page_audio(frames, frameCount); }
};

// The page's canvas: 640 pixels across and 480 rows a step high, the VGA's
// 400 lines stretched to the monitor's 4:3 by nearest neighbour here, so
// the browser shows it as it is at one step. Only the rows whose lines'
// colour indices or palette changed since the last picture are coloured and
// handed over; the canvas rows stay in the program's memory, where the page
// reads them.
class PagePicture {
 public:
  static constexpr int RowsPerStep = 480;

  void Show(const machine::Vga& vga, const machine::TextScreen& text);
  // The canvas `steps` times 480 rows high: the picture shown is handed over anew.
  void SetSteps(int steps);

 private:
  void Hand(int begin, int end);

  int steps_ = 1;
  machine::Picture picture_;
  machine::Picture shown_;      // as last handed over
  std::vector<uint32_t> rgba_;  // the canvas, little-endian: R, G, B, A in memory
};

// The page has one canvas: what it shows outlives each show.
PagePicture& PageCanvas();

}  // namespace web

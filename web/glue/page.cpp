#include "page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace web {

void PageSound::OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) {
  if (rate != rate_) {
    Drain();
    rate_ = rate;
    const audio::Polyphase::Ratio ratio = audio::Polyphase::RatioFor(machine::Gf1ExactRate(rate), PageRate);
    if (rate != PageRate && ratio.up > 0) filter_ = std::make_unique<audio::Polyphase>(ratio);
  }
  if (!filter_) return Out(frames, frameCount);
  converted_.clear();
  filter_->Process(frames, frameCount, converted_);
  Out(converted_.data(), converted_.size() / 2);
}

void PageSound::Drain() {
  if (!filter_) return;
  converted_.clear();
  filter_->Drain(converted_);
  filter_.reset();
  rate_ = 0;
  Out(converted_.data(), converted_.size() / 2);
}

void PageSound::Out(const int16_t* frames, size_t frameCount) {
  const auto skipped = size_t(std::min<uint64_t>(frameCount, skipTo_ > made_ ? skipTo_ - made_ : 0));
  made_ += frameCount;
  frames += 2 * skipped;
  frameCount -= skipped;
  if (frameCount == 0) return;
  if (keep_)
    kept_.insert(kept_.end(), frames, frames + 2 * frameCount);
  else
    dubla_page_audio(frames, frameCount);
}

namespace {

// Lines [first, end) of `now` whose colours differ from `before`'s: their
// indices, or the palette of the band each falls in (compared once for
// each pair of bands the lines walk through). All of them if `before` is empty.
std::pair<int, int> ChangedLines(const machine::Picture& now, const machine::Picture& before) {
  if (before.pixels.empty()) return {0, machine::ScanHeight};
  int first = machine::ScanHeight, end = 0;
  size_t a = 0, b = 0;
  bool samePalette = now.bands[0].rgb == before.bands[0].rgb;
  for (int line = 0; line < machine::ScanHeight; ++line) {
    const size_t a0 = a, b0 = b;
    while (line >= now.BandEnd(a)) ++a;
    while (line >= before.BandEnd(b)) ++b;
    if (a != a0 || b != b0) samePalette = now.bands[a].rgb == before.bands[b].rgb;
    const size_t at = size_t(line) * machine::ScanWidth;
    if (samePalette &&
        std::equal(now.pixels.begin() + at, now.pixels.begin() + at + machine::ScanWidth, before.pixels.begin() + at))
      continue;
    first = std::min(first, line);
    end = line + 1;
  }
  return {std::min(first, end), end};
}

}  // namespace

void PagePicture::Show(const machine::Vga& vga, const machine::TextScreen& text) {
  vga.Render(text, picture_);
  const auto [begin, end] = ChangedLines(picture_, shown_);
  if (begin == end) return;
  std::swap(shown_, picture_);  // the next Render fills the old one anew
  Hand(begin, end);
}

void PagePicture::SetSteps(int steps) {
  if (steps == steps_) return;
  steps_ = steps;
  if (!shown_.pixels.empty()) Hand(0, machine::ScanHeight);
}

// Colours the canvas rows that show lines [begin, end) of the picture shown
// (a line shown on several rows is coloured once) and hands them over.
void PagePicture::Hand(int begin, int end) {
  const int rows = RowsPerStep * steps_;
  rgba_.resize(size_t(machine::ScanWidth) * size_t(rows));
  // Row y shows the line nearest to its middle, as nearest-neighbour scaling does.
  auto lineOf = [&](int y) { return int((2 * int64_t(y) + 1) * machine::ScanHeight / (2 * rows)); };
  int top = 0;
  while (lineOf(top) < begin) ++top;
  size_t band = 0, wordsBand = SIZE_MAX;
  std::array<uint32_t, 256> words;
  int y = top;
  for (int last = -1; y < rows && lineOf(y) < end; ++y) {
    const int line = lineOf(y);
    uint32_t* out = rgba_.data() + size_t(y) * machine::ScanWidth;
    if (line == last) {
      std::copy(out - machine::ScanWidth, out, out);
      continue;
    }
    last = line;
    while (line >= shown_.BandEnd(band)) ++band;
    if (band != wordsBand) {
      wordsBand = band;
      const std::array<uint8_t, 768>& rgb = shown_.bands[band].rgb;
      for (size_t i = 0; i < words.size(); ++i)
        words[i] = rgb[3 * i] | uint32_t(rgb[3 * i + 1]) << 8 | uint32_t(rgb[3 * i + 2]) << 16 | 0xFF000000u;
    }
    const uint8_t* in = shown_.pixels.data() + size_t(line) * machine::ScanWidth;
    for (int x = 0; x < machine::ScanWidth; ++x) out[x] = words[in[x]];
  }
  dubla_page_picture(reinterpret_cast<const uint8_t*>(rgba_.data()), top, y);
}

PagePicture& PageCanvas() {
  static PagePicture canvas;
  return canvas;
}

}  // namespace web

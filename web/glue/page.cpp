#include "page.h"

#include <algorithm>
#include <array>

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

void PagePicture::Show(const machine::Vga& vga, const machine::TextScreen& text) {
  constexpr size_t PaletteBytes = 768;
  vga.Render(text, picture_);
  std::vector<uint8_t> palettes(size_t(machine::ScanHeight) * PaletteBytes);
  for (size_t b = 0; b < picture_.bands.size(); ++b)
    for (int line = picture_.bands[b].firstLine; line < picture_.BandEnd(b); ++line)
      std::copy(picture_.bands[b].rgb.begin(), picture_.bands[b].rgb.end(), palettes.begin() + line * PaletteBytes);
  const bool first = pixels_.empty();
  auto changed = [&](int line) {
    return first ||
           !std::equal(palettes.begin() + line * PaletteBytes, palettes.begin() + (line + 1) * PaletteBytes,
                       palettes_.begin() + line * PaletteBytes) ||
           !std::equal(picture_.pixels.begin() + line * machine::ScanWidth,
                       picture_.pixels.begin() + (line + 1) * machine::ScanWidth,
                       pixels_.begin() + line * machine::ScanWidth);
  };
  int begin = 0, end = machine::ScanHeight;
  while (begin < end && !changed(begin)) ++begin;
  while (end > begin && !changed(end - 1)) --end;
  if (begin == end) return;
  pixels_ = picture_.pixels;
  palettes_ = std::move(palettes);
  rgba_.resize(pixels_.size());
  for (size_t b = 0; b < picture_.bands.size(); ++b) {
    const int from = std::max(begin, picture_.bands[b].firstLine), to = std::min(end, picture_.BandEnd(b));
    if (from >= to) continue;
    const std::array<uint8_t, 768>& rgb = picture_.bands[b].rgb;
    std::array<uint32_t, 256> words;
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = rgb[3 * i] | uint32_t(rgb[3 * i + 1]) << 8 | uint32_t(rgb[3 * i + 2]) << 16 | 0xFF000000u;
    for (size_t i = size_t(from) * machine::ScanWidth; i < size_t(to) * machine::ScanWidth; ++i)
      rgba_[i] = words[pixels_[i]];
  }
  dubla_page_picture(reinterpret_cast<const uint8_t*>(rgba_.data()), begin, end);
}

}  // namespace web

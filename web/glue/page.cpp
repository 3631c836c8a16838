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

// One colour index a pixel, looked up in its line's palette as RGBA words.
void PagePicture::Show(const machine::Vga& vga, const machine::TextScreen& text) {
  vga.Render(text, picture_);
  rgba_.resize(picture_.pixels.size());
  machine::PictureToWords(picture_, rgba_.data(), [](const std::array<uint8_t, 768>& palette) {
    std::array<uint32_t, 256> colours;
    for (size_t i = 0; i < colours.size(); ++i)
      colours[i] =
          palette[3 * i] | uint32_t(palette[3 * i + 1]) << 8 | uint32_t(palette[3 * i + 2]) << 16 | 0xFF000000u;
    return colours;
  });
  dubla_page_picture(reinterpret_cast<const uint8_t*>(rgba_.data()));
}

}  // namespace web

#include <algorithm>

#include "page.h"

namespace web {

void PageSound::OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) {
  if (rate != rate_) {
    Drain();
    rate_ = rate;
    const host::Polyphase::Ratio ratio = host::Polyphase::RatioFor(machine::Gf1ExactRate(rate), PageRate);
    if (rate != PageRate && ratio.up > 0) filter_ = std::make_unique<host::Polyphase>(ratio);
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
  if (muted_ || frameCount == 0) return;
  if (keep_)
    kept_.insert(kept_.end(), frames, frames + 2 * frameCount);
  else
    dubla_page_audio(frames, frameCount);
}

void PagePicture::Show(const machine::Vga& vga, const machine::TextScreen& text) {
  vga.Render(text, rgb_);
  rgba_.resize(rgb_.size() / 3 * 4);
  for (size_t i = 0, o = 0; i < rgb_.size(); i += 3, o += 4) {
    rgba_[o] = rgb_[i];
    rgba_[o + 1] = rgb_[i + 1];
    rgba_[o + 2] = rgb_[i + 2];
    rgba_[o + 3] = 0xFF;
  }
  dubla_page_picture(rgba_.data());
}

}  // namespace web

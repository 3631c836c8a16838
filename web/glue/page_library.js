// What the page does for the program. The page sets Module.page before it
// calls in: { audio(pointer, frames), audioEnd(), picture(pointer), leadSeconds(), stopRequested() }.
mergeInto(LibraryManager.library, {
  // Interleaved 16-bit stereo frames at the page's rate, or the card's own in a fast run.
  dubla_page_audio: function (frames, count) {
    Module.page.audio(frames, count);
  },
  // No more sound comes: what was handed over plays out to its end.
  dubla_page_audio_end: function () {
    Module.page.audioEnd();
  },
  // A 640x400 picture, 4 bytes a pixel (RGBA).
  dubla_page_picture: function (rgba) {
    Module.page.picture(rgba);
  },
  // Seconds of sound handed over but not yet heard; negative without sound.
  dubla_page_lead_seconds: function () {
    return Module.page.leadSeconds();
  },
  dubla_page_stop_requested: function () {
    return Module.page.stopRequested() ? 1 : 0;
  },
});

// What the page does for the program. The page sets Module.page before it
// calls in: { audio(pointer, frames), audioEnd(), picture(rgba, first, end), leadSeconds(), stopRequested() }.
mergeInto(LibraryManager.library, {
  // Interleaved 16-bit stereo frames at the page's rate, or the card's own in a fast run.
  dubla_page_audio: function (frames, count) {
    Module.page.audio(frames, count);
  },
  // No more sound comes: what was handed over plays out to its end.
  dubla_page_audio_end: function () {
    Module.page.audioEnd();
  },
  // The canvas, 640 pixels across, 4 bytes a pixel (RGBA); rows first to end - 1 changed.
  dubla_page_picture: function (rgba, first, end) {
    Module.page.picture(rgba, first, end);
  },
  // Seconds of sound handed over but not yet heard (without sound, by the page's clock).
  dubla_page_lead_seconds: function () {
    return Module.page.leadSeconds();
  },
  dubla_page_stop_requested: function () {
    return Module.page.stopRequested() ? 1 : 0;
  },
});

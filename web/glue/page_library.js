// What the page does for the program. The page sets Module.page before it
// calls in: { audio(pointer, frames), picture(pointer), heardSeconds(), stopRequested() }.
mergeInto(LibraryManager.library, {
  // Interleaved 16-bit stereo frames at the page's rate, or the card's own in a fast run.
  dubla_page_audio: function (frames, count) {
    Module.page.audio(frames, count);
  },
  // A 640x400 picture, 4 bytes a pixel (RGBA).
  dubla_page_picture: function (rgba) {
    Module.page.picture(rgba);
  },
  // Seconds of the page's sound heard so far; negative without sound.
  dubla_page_heard_seconds: function () {
    return Module.page.heardSeconds();
  },
  dubla_page_stop_requested: function () {
    return Module.page.stopRequested() ? 1 : 0;
  },
});

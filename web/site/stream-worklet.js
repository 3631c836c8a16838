// Plays the 16-bit stereo frames the page sends, in order, and tells the
// page how many it has played: the clock the emulation is paced by.
const Prebuffer = 2048;      // frames queued before sound starts (and again after running dry)
const ReportQuanta = 16;     // a report every 16 blocks of 128 frames

class Stream extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;         // frames of queue[0] already played
    this.queued = 0;
    this.played = 0;
    this.waiting = true;
    this.ending = false;
    this.generation = 0;
    this.blocks = 0;
    this.playedTime = 0;     // the audio clock as the last frame played ended
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.frames) {
        this.queue.push(m.frames);
        this.queued += m.frames.length / 2;
      } else if (m.flush !== undefined) {
        this.queue = [];
        this.offset = this.queued = this.played = 0;
        this.waiting = true;
        this.ending = false;
        this.generation = m.flush;
      } else if (m.end) {
        this.ending = true;  // the last frames play even below the prebuffer
      }
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    if (this.waiting && (this.queued >= Prebuffer || (this.ending && this.queued > 0))) this.waiting = false;
    let k = 0;
    while (!this.waiting && k < left.length && this.queue.length) {
      const chunk = this.queue[0];
      const n = Math.min(left.length - k, chunk.length / 2 - this.offset);
      for (let i = 0; i < n; ++i, ++k) {
        left[k] = chunk[2 * (this.offset + i)] / 32768;
        right[k] = chunk[2 * (this.offset + i) + 1] / 32768;
      }
      this.offset += n;
      this.played += n;
      this.queued -= n;
      if (this.offset * 2 === chunk.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    if (k > 0) this.playedTime = currentTime + k / sampleRate;
    if (k < left.length) {
      left.fill(0, k);
      right.fill(0, k);
      if (!this.ending && !this.waiting) this.waiting = true;  // ran dry: gather again before going on
    }
    if (++this.blocks % ReportQuanta === 0 || k < left.length)
      this.port.postMessage({ played: this.played, time: this.playedTime, generation: this.generation, running: !this.waiting });
    return true;
  }
}

registerProcessor('dubla-stream', Stream);

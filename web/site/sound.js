// The page's sound: the emulation's frames played as a chain of short
// AudioBuffers, each set to start on the audio clock where the one before
// ends, so no script runs on the audio thread; a level; and the moment
// being heard, which paces the emulation.
// How the sound is cut and buffered: `Steady`, long device buffers and
// chunks, so the browser's audio threads wake seldom (the show: its
// pictures wait for the sound all the same, so they stay in step);
// `Prompt`, short ones (the player: its view follows the song as it is
// made, ahead of what is heard by the sound's latency).
export const Steady = { latencyHint: 0.2, chunkSeconds: 0.25 };
export const Prompt = { latencyHint: 'playback', chunkSeconds: 0.1 };
// A chunk that comes after the one before has ended starts this far ahead
// of the audio clock (the first, and after running dry).
const StartMargin = 0.02;
// The longest wait for the device's first frames at the start.
const FirstFramesWaitMs = 500;

export class Sound {
  // Call from a user's gesture: browsers start sound only after one.
  static async open(rate, { latencyHint, chunkSeconds }) {
    return new Sound(new AudioContext({ sampleRate: rate, latencyHint }), chunkSeconds);
  }

  constructor(context, chunkSeconds) {
    this.context = context;
    this.rate = context.sampleRate;
    this.level = context.createGain();
    this.level.connect(context.destination);
    this.chunkSeconds = chunkSeconds;
    const frames = Math.round(chunkSeconds * this.rate);
    this.chunk = [new Float32Array(frames), new Float32Array(frames)];
    this.sources = new Set();
    this.heardAt = 0;     // the audio clock's moment last heard
    this.resumedAt = 0;   // performance.now() of the last resume: older output timestamps are stale
    this.restart();
  }

  // Interleaved 16-bit stereo frames (a view that may be reused: copied here).
  push(frames) {
    const [left, right] = this.chunk;
    this.sent += frames.length / 2;
    for (let at = 0; at < frames.length;) {
      const n = Math.min((frames.length - at) / 2, left.length - this.filled);
      for (let i = 0; i < n; ++i, at += 2) {
        left[this.filled + i] = frames[at] / 32768;
        right[this.filled + i] = frames[at + 1] / 32768;
      }
      this.filled += n;
      if (this.filled === left.length) this.send();
    }
  }

  // The chunk gathered so far, on the audio clock after the one before
  // (whole frames of the clock, so the chain has no seams).
  send() {
    if (this.filled === 0) return;
    const buffer = this.context.createBuffer(2, this.filled, this.rate);
    this.chunk.forEach((samples, channel) => buffer.copyToChannel(samples.subarray(0, this.filled), channel));
    const source = this.context.createBufferSource();
    source.buffer = buffer;
    source.connect(this.level);
    const soonest = Math.ceil((this.context.currentTime + StartMargin) * this.rate);
    const startFrame = Math.max(this.nextFrame, soonest);
    source.start(startFrame / this.rate);
    source.onended = () => this.sources.delete(source);
    this.sources.add(source);
    this.timeline.push({ startFrame, first: this.scheduled, frames: this.filled });
    this.scheduled += this.filled;
    this.nextFrame = startFrame + this.filled;
    this.filled = 0;
  }

  // The last frames sent play out even if fewer than a chunk.
  end() { this.send(); }

  // Forgets what is queued; the stream starts again at 0.
  restart() {
    for (const source of this.sources) source.stop();
    this.sources.clear();
    this.filled = 0;
    this.sent = this.scheduled = 0;
    this.nextFrame = 0;
    this.timeline = [];  // {startFrame on the audio clock, first frame of the stream, frames}
  }

  // The audio clock's moment being heard: the output's last timestamp,
  // carried on by the page's clock, no further than the clock itself.
  heardTime() {
    const context = this.context;
    if (context.state !== 'running') return this.heardAt;
    const { contextTime, performanceTime } = context.getOutputTimestamp();
    let t = contextTime;
    if (performanceTime >= this.resumedAt) t += Math.max(0, performance.now() - performanceTime) / 1000;
    this.heardAt = Math.max(this.heardAt, Math.min(t, context.currentTime));
    return this.heardAt;
  }

  // Seconds of the stream heard, at most what was sent.
  heardSeconds() {
    const frame = this.heardTime() * this.rate;
    const line = this.timeline;
    while (line.length > 1 && line[1].startFrame <= frame) line.shift();
    const heard = line.length && frame > line[0].startFrame ? line[0].first + Math.min(line[0].frames, frame - line[0].startFrame) : 0;
    return Math.min(heard, this.sent) / this.rate;
  }

  // Seconds from a frame sent to the ear: a chunk gathered, the device's buffers.
  latency() { return this.chunkSeconds + StartMargin + (this.context.baseLatency || 0) + (this.context.outputLatency || 0); }

  // Seconds sent but not yet heard.
  lead() { return this.sent / this.rate - this.heardSeconds(); }

  pause() { return this.context.suspend(); }
  // Resolves once the device has asked for frames: the first time, they
  // tell its latency (the lead the emulation needs).
  async resume() {
    const context = this.context;
    await context.resume();
    this.resumedAt = performance.now();
    for (const until = this.resumedAt + FirstFramesWaitMs; context.currentTime === 0 && performance.now() < until;)
      await new Promise((wake) => setTimeout(wake, 5));
  }
  get paused() { return this.context.state === 'suspended'; }
  setLevel(value) { this.level.gain.value = value; }
}

// No sound (none in the browser, refused, or not wanted): the same clock
// from the page's own, with pause. What is "heard" keeps pace with the
// clock; after a stall it picks up from what was sent instead of racing on.
const MaxBehindSeconds = 0.1;

export class Silence {
  constructor(rate) {
    this.rate = rate;
    this.restart();
  }

  push(frames) { this.sent += frames.length / 2; }
  end() {}

  restart() {
    this.sent = 0;
    this.start = performance.now() / 1000;
    this.pausedAt = -1;
  }

  heardSeconds() {
    const now = this.pausedAt >= 0 ? this.pausedAt : performance.now() / 1000;
    const sent = this.sent / this.rate;
    if (now - this.start > sent + MaxBehindSeconds) this.start = now - sent;
    return Math.min(now - this.start, sent);
  }

  latency() { return 0; }
  lead() { return this.sent / this.rate - this.heardSeconds(); }

  async pause() { if (this.pausedAt < 0) this.pausedAt = performance.now() / 1000; }
  async resume() {
    if (this.pausedAt < 0) return;
    this.start += performance.now() / 1000 - this.pausedAt;
    this.pausedAt = -1;
  }

  get paused() { return this.pausedAt >= 0; }
  setLevel() {}
}

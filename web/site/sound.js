// The page's sound: an AudioWorklet fed the emulation's frames, a level,
// and the moment being heard, which paces the emulation.
// Frames handed to the worklet at a time: fewer, larger messages.
const BatchFrames = 1024;

export class Sound {
  // Call from a user's gesture: browsers start sound only after one. The
  // longer buffers of 'playback' wake the audio threads less often; the
  // pictures wait for the sound all the same.
  static async open(rate) {
    const context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
    await context.audioWorklet.addModule('stream-worklet.js');
    return new Sound(context);
  }

  constructor(context) {
    this.context = context;
    this.rate = context.sampleRate;
    this.node = new AudioWorkletNode(context, 'dubla-stream', { numberOfInputs: 0, outputChannelCount: [2] });
    this.level = context.createGain();
    this.node.connect(this.level).connect(context.destination);
    this.generation = 0;
    this.restart();
    this.node.port.onmessage = (e) => {
      if (e.data.generation !== this.generation) return;
      this.played = e.data.played;
      this.playedAt = e.data.running ? e.data.time : -1;
    };
  }

  // Interleaved 16-bit stereo frames (a view that may be reused: copied
  // here), gathered into batches of BatchFrames for the worklet.
  push(frames) {
    this.sent += frames.length / 2;
    for (let at = 0; at < frames.length;) {
      const n = Math.min(frames.length - at, this.batch.length - this.batched);
      this.batch.set(frames.subarray(at, at + n), this.batched);
      this.batched += n;
      at += n;
      if (this.batched === this.batch.length) this.send();
    }
  }

  send() {
    if (this.batched === 0) return;
    const frames = this.batch.slice(0, this.batched);
    this.node.port.postMessage({ frames }, [frames.buffer]);
    this.batched = 0;
  }

  // The last frames sent play out even if fewer than the worklet waits for.
  end() {
    this.send();
    this.node.port.postMessage({ end: true });
  }

  // Forgets what is queued; the stream starts again at 0.
  restart() {
    this.batch = new Int16Array(2 * BatchFrames);
    this.batched = 0;
    this.sent = this.played = 0;
    this.playedAt = -1;
    this.node.port.postMessage({ flush: ++this.generation });
  }

  // Seconds of the stream heard: what the worklet played, carried on by the
  // audio clock between its reports, less what is still on its way out; at
  // most what was sent.
  heardSeconds() {
    let frames = this.played - this.latency() * this.rate;
    if (this.playedAt >= 0 && this.context.state === 'running')
      frames += Math.max(0, this.context.currentTime - this.playedAt) * this.rate;
    return Math.max(0, Math.min(frames, this.sent)) / this.rate;
  }

  // Seconds from the worklet to the ear.
  latency() { return (this.context.baseLatency || 0) + (this.context.outputLatency || 0); }

  // Seconds sent but not yet heard.
  lead() { return this.sent / this.rate - this.heardSeconds(); }

  pause() { return this.context.suspend(); }
  resume() { return this.context.resume(); }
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

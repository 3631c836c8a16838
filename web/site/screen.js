// The VGA's 640x400 picture on a canvas of its own size, which the page
// scales with `image-rendering: pixelated` (nearest neighbour, sharp). Only
// the lines that changed are put, once a displayed frame. (WebGL would
// colour on the graphics card, but where the browser has none its software
// GL costs far more than this.)
const Width = 640;
const Height = 400;
const LineBytes = 4 * Width;

export class Screen {
  constructor(canvas) {
    canvas.width = Width;
    canvas.height = Height;
    this.draw = canvas.getContext('2d', { alpha: false });
    this.lines = null;  // the changed lines waiting for the next frame: [first, end)
  }

  // Lines first to end - 1 of the RGBA picture at `rgba` in `heap`, copied
  // at once (the heap changes as the program runs on), put at the next frame.
  show(heap, rgba, first, end) {
    if (!this.image) this.image = new ImageData(Width, Height);
    this.image.data.set(heap.subarray(rgba + first * LineBytes, rgba + end * LineBytes), first * LineBytes);
    if (this.lines) {
      this.lines = [Math.min(first, this.lines[0]), Math.max(end, this.lines[1])];
      return;
    }
    this.lines = [first, end];
    requestAnimationFrame(() => {
      const [from, to] = this.lines;
      this.lines = null;
      this.draw.putImageData(this.image, 0, 0, 0, from, Width, to - from);
    });
  }

  // A promise kept once what was shown is on the canvas.
  settled() {
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }
}

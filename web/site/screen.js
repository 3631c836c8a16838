// The program's canvas rows (640 pixels across, 480 rows a step, the VGA's
// lines already stretched to 4:3) put on the page's canvas straight from
// the program's memory: at one step the browser shows the canvas as it is;
// beyond it scales only across, by whole steps, with
// `image-rendering: pixelated` (sharp). The rows that changed are put once
// a displayed frame. (WebGL would colour and scale on the graphics card,
// but where the browser has none its software GL costs far more than this.)
const Width = 640;
const StepRows = 480;

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.draw = canvas.getContext('2d', { alpha: false });
    this.rows = null;  // the changed rows waiting for the next frame: [first, end)
    this.image = null;
  }

  // The canvas `steps` times 480 rows high; true if that is new (it is blank then).
  steps(steps) {
    if (this.canvas.height === StepRows * steps) return false;
    this.canvas.height = StepRows * steps;
    return true;
  }

  // Rows first to end - 1 of the canvas at `rgba` in the memory `heap()`
  // gives, put at the next frame as they are then.
  show(heap, rgba, first, end) {
    this.heap = heap;
    this.rgba = rgba;
    if (this.rows) {
      this.rows = [Math.min(first, this.rows[0]), Math.max(end, this.rows[1])];
      return;
    }
    this.rows = [first, end];
    requestAnimationFrame(() => {
      const [from, to] = this.rows;
      this.rows = null;
      this.draw.putImageData(this.view(), 0, 0, 0, from, Width, to - from);
    });
  }

  // An ImageData over the program's memory, made anew when that has grown or moved.
  view() {
    const buffer = this.heap().buffer, height = this.canvas.height;
    const image = this.image;
    if (!image || image.data.buffer !== buffer || image.data.byteOffset !== this.rgba || image.height !== height)
      this.image = new ImageData(new Uint8ClampedArray(buffer, this.rgba, 4 * Width * height), Width, height);
    return this.image;
  }

  // A promise kept once what was shown is on the canvas.
  settled() {
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }
}

// The VGA's picture on a canvas, sharp: colour indices and each line's
// palette go to the graphics card as two textures, and a shader colours and
// scales them nearest-neighbour to the canvas's own pixels. Only the lines
// that changed are uploaded, and the canvas is drawn once a displayed frame.
// Without WebGL 2 the page colours the lines itself onto a 640x400 canvas
// that the browser scales with `image-rendering: pixelated`.
const Width = 640;
const Height = 400;
const PaletteBytes = 768;

const VertexShader = `#version 300 es
void main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}`;

// The picture's pixel under the centre of each canvas pixel, as a
// nearest-neighbour scaling takes it.
const FragmentShader = `#version 300 es
precision highp float;
uniform highp sampler2D pixels;
uniform highp sampler2D palettes;
uniform vec2 size;
out vec4 colour;
void main() {
  vec2 at = vec2(gl_FragCoord.x, size.y - gl_FragCoord.y);
  ivec2 p = ivec2(floor(at * vec2(${Width}.0, ${Height}.0) / size));
  int index = int(texelFetch(pixels, p, 0).r * 255.0 + 0.5);
  colour = vec4(texelFetch(palettes, ivec2(index, p.y), 0).rgb, 1.0);
}`;

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false });
    this.pending = false;
    if (this.gl) this.setUpGl();
    else this.setUp2d();
  }

  setUpGl() {
    const gl = this.gl;
    const program = gl.createProgram();
    for (const [kind, source] of [[gl.VERTEX_SHADER, VertexShader], [gl.FRAGMENT_SHADER, FragmentShader]]) {
      const shader = gl.createShader(kind);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    gl.useProgram(program);
    this.size = gl.getUniformLocation(program, 'size');
    const texture = (unit, name, format, width) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
      gl.texStorage2D(gl.TEXTURE_2D, 1, format, width, Height);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
    };
    texture(0, 'pixels', gl.R8, Width);
    texture(1, 'palettes', gl.RGB8, 256);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  }

  setUp2d() {
    this.canvas.width = Width;
    this.canvas.height = Height;
    this.canvas.classList.add('pixelated');
    this.draw2d = this.canvas.getContext('2d');
    this.image = this.draw2d.createImageData(Width, Height);
    this.words = new Uint32Array(this.image.data.buffer);
  }

  // The canvas shown `width` by `height` CSS pixels.
  resize(width, height) {
    if (!this.gl) return;
    const ratio = devicePixelRatio || 1;
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    this.redraw();
  }

  // Lines first to end - 1 of the picture in `heap`: a colour index a pixel
  // at `pixels`, and each line's 256 RGB triples at `palettes`.
  show(heap, pixels, palettes, first, end) {
    if (!this.gl) return this.colour(heap, pixels, palettes, first, end);
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, Width, end - first, gl.RED, gl.UNSIGNED_BYTE,
                     heap.subarray(pixels + first * Width, pixels + end * Width));
    gl.activeTexture(gl.TEXTURE1);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, 256, end - first, gl.RGB, gl.UNSIGNED_BYTE,
                     heap.subarray(palettes + first * PaletteBytes, palettes + end * PaletteBytes));
    this.redraw();
  }

  colour(heap, pixels, palettes, first, end) {
    const words = new Uint32Array(256);
    for (let y = first; y < end; ++y) {
      const p = palettes + y * PaletteBytes;
      for (let i = 0; i < 256; ++i)
        words[i] = heap[p + 3 * i] | heap[p + 3 * i + 1] << 8 | heap[p + 3 * i + 2] << 16 | 0xFF000000;
      for (let x = 0, at = y * Width; x < Width; ++x, ++at) this.words[at] = words[heap[pixels + at]];
    }
    this.draw2d.putImageData(this.image, 0, 0, 0, first, Width, end - first);
  }

  redraw() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      const gl = this.gl;
      gl.viewport(0, 0, this.canvas.width, this.canvas.height);
      gl.uniform2f(this.size, this.canvas.width, this.canvas.height);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    });
  }
}

// Loads the emulation (dubla.js, dubla.wasm) and moves bytes and text in and out of it.
export async function loadProgram(page) {
  return window.Dubla({ page });  // the page's side: see glue/page_library.js
}

// Copies bytes into the program's memory; the caller frees the pointer.
export function copyIn(program, bytes) {
  const pointer = program._malloc(Math.max(1, bytes.length));
  program.HEAPU8.set(bytes, pointer);
  return pointer;
}

export function text(program, pointer) { return program.UTF8ToString(pointer); }

// A view of n interleaved stereo frames at a pointer, valid until the program runs again.
export function frames(program, pointer, n) { return new Int16Array(program.HEAPU8.buffer, pointer, 2 * n); }

// The show page. index.html plays the show live; ?selftest runs it on
// virtual time and writes {console, audio_sha256, exit_code} into
// <pre id="selftest">; ?frame=MS shows the picture of that virtual moment.
import { loadProgram, copyIn, text, frames } from './program.js';
import { Sound } from './sound.js';

const Rate = 44100;
// How far the emulated PC may run ahead of what is heard, beyond the
// browser's own output latency.
const LeadSeconds = 0.1;

const canvas = document.getElementById('vga');
const screen = document.getElementById('screen');
const startButton = document.getElementById('start');
const pauseButton = document.getElementById('pause');
const state = document.getElementById('state');
const draw = canvas.getContext('2d');
const PictureBytes = 640 * 400 * 4;
const params = new URLSearchParams(location.search);

let sound = null;
let stop = false;
const page = {
  audio: (pointer, n) => {},
  audioEnd: () => sound && sound.end(),
  // The picture straight from the program's memory; putImageData copies it.
  picture: (pointer) => {
    const pixels = new Uint8ClampedArray(program.HEAPU8.buffer, pointer, PictureBytes);
    draw.putImageData(new ImageData(pixels, 640, 400), 0, 0);
  },
  leadSeconds: () => (sound ? sound.lead() : -1),
  stopRequested: () => stop,
};

const program = await loadProgram(page);
const data = new Uint8Array(await (await fetch('dubla.dat')).arrayBuffer());

function newShow() {
  const pointer = copyIn(program, data);
  const show = program._dubla_show_new(pointer, data.length);
  program._free(pointer);
  return show;
}

async function runFast(pictureMs) {
  const show = newShow();
  const code = await program.ccall('dubla_show_run_fast', 'number', ['number', 'number'], [show, pictureMs], { async: true });
  const consoleText = text(program, program._dubla_show_console(show));
  program._dubla_show_delete(show);
  return { code, consoleText };
}

async function selftest() {
  const out = document.getElementById('selftest');
  try {
    const chunks = [];
    let bytes = 0;
    page.audio = (pointer, n) => {
      const copy = new Uint8Array(program.HEAPU8.buffer, pointer, 4 * n).slice();
      chunks.push(copy);
      bytes += copy.length;
    };
    const { code, consoleText } = await runFast(-1);
    const all = new Uint8Array(bytes);
    let at = 0;
    for (const c of chunks) { all.set(c, at); at += c.length; }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
    const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
    out.textContent = JSON.stringify({ console: consoleText, audio_sha256: hex, exit_code: code });
  } catch (e) {
    out.textContent = JSON.stringify({ error: String(e) });
  }
}

async function showMoment(ms) {
  document.body.classList.add('moment');
  await runFast(ms);
  document.body.classList.add('done');
}

async function play() {
  startButton.disabled = true;
  try {
    if (!sound) sound = await Sound.open(Rate);
    else sound.restart();
    await sound.resume();
  } catch (e) {
    sound = null;  // no sound: the show runs silent, paced by the clock
    state.textContent = 'no sound: ' + e.message;
  }
  page.audio = (pointer, n) => sound && sound.push(frames(program, pointer, n));
  stop = false;
  pauseButton.disabled = false;
  startButton.textContent = 'playing';
  const show = newShow();
  const lead = LeadSeconds + (sound ? sound.latency() : 0);
  const code = await program.ccall('dubla_show_play', 'number', ['number', 'number'], [show, lead], { async: true });
  program._dubla_show_delete(show);
  pauseButton.disabled = true;
  startButton.textContent = 'play again';
  startButton.disabled = false;
  if (code !== 0 && code !== 130) state.textContent = 'the show ended with exit code ' + code;
}

async function togglePause() {
  if (!sound || pauseButton.disabled) return;
  if (sound.paused) await sound.resume(); else await sound.pause();
  pauseButton.textContent = sound.paused ? 'resume' : 'pause';
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else screen.requestFullscreen().catch(() => {});
}

if (params.has('selftest')) {
  await selftest();
} else if (params.has('frame')) {
  await showMoment(Number(params.get('frame')));
} else {
  startButton.textContent = 'start';
  startButton.disabled = false;
  startButton.onclick = play;
  pauseButton.onclick = togglePause;
  document.getElementById('fullscreen').onclick = toggleFullscreen;
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) return;  // theirs
    if (e.key === ' ') { e.preventDefault(); togglePause(); }
    if (e.key === 'f' || e.key === 'F') toggleFullscreen();
  });
  addEventListener('pagehide', () => { stop = true; });
}

// The show page. index.html plays the show live; ?selftest runs it on
// virtual time and writes {console, audio_sha256, exit_code} into
// <pre id="selftest">; ?frame=MS shows the picture of that virtual moment.
import { loadProgram, copyIn, text, frames } from './program.js';
import { Sound, Silence, Steady } from './sound.js';
import { Screen } from './screen.js';

const Rate = 44100;
// How far the emulated PC may run ahead of what is heard, beyond the
// browser's own output latency.
const LeadSeconds = 0.1;
// The panel beside the picture, or under it on a narrow window, in CSS pixels.
const SideWidth = 270;
const UnderHeight = 170;
const Margin = 8;

const canvas = document.getElementById('vga');
const screenBox = document.getElementById('screen');
const startButton = document.getElementById('start');
const silentButton = document.getElementById('silent');
const pauseButton = document.getElementById('pause');
const state = document.getElementById('state');
const screen = new Screen(canvas);
const params = new URLSearchParams(location.search);

let sound = null;  // a Sound, or Silence
let audible = null;  // the Sound once opened, kept for the next start
let stop = false;
let playing = false;
let silentWhy = '';
const page = {
  audio: (pointer, n) => {},
  audioEnd: () => sound && sound.end(),
  picture: (rgba, first, end) => screen.show(() => program.HEAPU8, rgba, first, end),
  leadSeconds: () => sound.lead(),
  stopRequested: () => stop,
};

// The picture at 4:3 as large as the window holds it, in whole steps of
// 640 pixels across where it holds one; the text beside it or under it,
// whichever leaves the picture larger; full screen, the picture alone.
function fit() {
  const scale = (w, h) => {
    const s = Math.min(w / 640, h / 480);
    return s >= 1 ? Math.floor(s) : s;
  };
  const full = document.fullscreenElement === screenBox;
  const W = innerWidth, H = innerHeight;
  const beside = scale(W - SideWidth - 3 * Margin, H - 2 * Margin);
  const under = scale(W - 2 * Margin, H - UnderHeight - 3 * Margin);
  const s = full ? scale(W, H) : Math.max(beside, under, 0.1);
  document.body.classList.toggle('under', !full && under > beside);
  size(s);
}

// The picture `s` times 640x480 on the page; the canvas as many rows high
// in whole steps (at least one), the program colouring them anew.
function size(s) {
  const steps = Math.max(1, Math.floor(s));
  if (screen.steps(steps)) program._dubla_page_steps(steps);
  canvas.style.width = `${Math.floor(640 * s)}px`;
  canvas.style.height = `${Math.floor(480 * s)}px`;
}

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
  size(Number(params.get('scale') || 1));
  await runFast(ms);
  await screen.settled();
  document.body.classList.add('done');
}

function tell() {
  let words;
  if (!playing) words = sound ? 'the show has ended' : '';
  else if (sound.paused) words = 'paused: Space resumes';
  else words = silentWhy ? `playing without sound (${silentWhy}), paced by the clock` : 'playing with sound';
  state.textContent = words;
}

// `wanted`: with sound, if the browser gives it; else silent, paced by the clock.
async function openSound(wanted) {
  if (!wanted) return [new Silence(Rate), 'as you chose'];
  if (typeof AudioContext !== 'function') return [new Silence(Rate), 'this browser has no Web Audio'];
  try {
    if (!audible) audible = await Sound.open(Rate, Steady);
    audible.restart();
    await audible.resume();
    if (audible.context.state !== 'running') throw new Error('the browser would not start it');
    return [audible, ''];
  } catch (e) {
    return [new Silence(Rate), `the browser refused sound: ${e.message}`];
  }
}

async function play(wanted) {
  startButton.disabled = silentButton.disabled = true;
  document.body.classList.add('started');
  const [chosen, why] = await openSound(wanted);
  if (sound && sound !== chosen) sound.pause();
  sound = chosen;
  silentWhy = why;
  page.audio = (pointer, n) => sound.push(frames(program, pointer, n));
  stop = false;
  playing = true;
  pauseButton.disabled = false;
  pauseButton.textContent = 'pause';
  tell();
  const show = newShow();
  const code = await program.ccall('dubla_show_play', 'number', ['number', 'number'], [show, LeadSeconds + sound.latency()],
                                   { async: true });
  program._dubla_show_delete(show);
  playing = false;
  pauseButton.disabled = true;
  tell();
  startButton.textContent = 'play again, with sound';
  startButton.disabled = silentButton.disabled = false;
  document.body.classList.remove('started');
  if (code !== 0 && code !== 130) state.textContent = 'the show ended with exit code ' + code;
}

async function togglePause() {
  if (!playing) return;
  if (sound.paused) await sound.resume(); else await sound.pause();
  pauseButton.textContent = sound.paused ? 'resume' : 'pause';
  tell();
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else screenBox.requestFullscreen().catch(() => {});
}

if (params.has('selftest')) {
  await selftest();
} else if (params.has('frame')) {
  await showMoment(Number(params.get('frame')));
} else {
  fit();
  addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  startButton.textContent = 'start the show — with sound';
  startButton.disabled = silentButton.disabled = false;
  startButton.onclick = () => play(true);
  silentButton.onclick = () => play(false);
  pauseButton.onclick = togglePause;
  document.getElementById('fullscreen').onclick = toggleFullscreen;
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) return;  // theirs
    if (e.key === ' ') { e.preventDefault(); togglePause(); }
    if (e.key === 'f' || e.key === 'F') toggleFullscreen();
  });
  addEventListener('pagehide', () => { stop = true; });
}

// The module player page: a dropped or picked MOD/S3M played through the
// emulated card, with the terminal player's status, pause, seek, level and
// a WAV file rendered in the page. ?selftest renders the show's own module,
// seeks in it, and loads its first DamagedBytes bytes, a damaged module, and
// writes {wav_sha256, seek, problem} into <pre id="selftest">.
import { loadProgram, copyIn, text, frames } from './program.js';
import { Sound, Prompt } from './sound.js';
import { PatternView } from './pattern-view.js';

const LeadSeconds = 0.12;   // as far ahead of what is heard as dubla-play runs
const StepSeconds = 0.02;   // virtual time played in one go
const RenderSeconds = 5;    // a WAV render's step between looks at the page
const DamagedBytes = 1000;

const $ = (id) => document.getElementById(id);
let sound = null;
let listener = null;  // the self-test's ear, in place of the sound
const page = {
  audio: (pointer, n) => (listener ? listener(frames(program, pointer, n)) : sound && sound.push(frames(program, pointer, n))),
  audioEnd: () => {},
  picture: () => {},
  leadSeconds: () => 0,
  stopRequested: () => false,
};
const program = await loadProgram(page);
const rate = program._dubla_player_rate();
const showModuleBytes = program._dubla_show_module_bytes();  // the module at the front of dubla.dat

// A loaded module, or null with the loader's reason in `problem`.
function load(bytes, keep) {
  const pointer = copyIn(program, bytes);
  const song = program._dubla_player_load(pointer, bytes.length, keep ? 1 : 0);
  program._free(pointer);
  return song ? { song, problem: '' } : { song: 0, problem: text(program, program._dubla_player_problem()) };
}

function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The whole song as a 16-bit stereo WAV file at the page's rate, rendered
// in steps so that the page can show how far it has come.
async function renderWav(bytes, progress) {
  const { song, problem } = load(bytes, true);
  if (!song) throw new Error(problem);
  try {
    const length = JSON.parse(text(program, program._dubla_player_info(song))).length_seconds;
    const tooLong = text(program, program._dubla_player_render_problem(length));
    if (tooLong) throw new Error(tooLong);
    for (;;) {
      const going = program._dubla_player_run(song, RenderSeconds);
      if (going < 0) throw new Error(text(program, program._dubla_player_problem()));
      if (going === 0) break;
      progress(program._dubla_player_elapsed(song));
      await new Promise((r) => setTimeout(r, 0));
    }
    const n = program._dubla_player_kept_frames(song);
    const data = new Uint8Array(program.HEAPU8.buffer, program._dubla_player_kept(song), 4 * n);
    return new Blob([wavHeader(n), data.slice()], { type: 'audio/wav' });
  } finally {
    program._dubla_player_delete(song);
  }
}

function wavHeader(n) {
  const h = new DataView(new ArrayBuffer(44));
  const ascii = (at, s) => [...s].forEach((c, i) => h.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, 'RIFF'); h.setUint32(4, 36 + 4 * n, true); ascii(8, 'WAVEfmt ');
  h.setUint32(16, 16, true); h.setUint16(20, 1, true); h.setUint16(22, 2, true);
  h.setUint32(24, rate, true); h.setUint32(28, 4 * rate, true); h.setUint16(32, 4, true); h.setUint16(34, 16, true);
  ascii(36, 'data'); h.setUint32(40, 4 * n, true);
  return h.buffer;
}

// A seek, as the page's seek bar makes it: what reaches the page's audio
// after it is the song's own sound from that moment on, as the render has
// it, and nothing of the part skipped. Empty when so, else what differs.
function seekProblem(bytes, wav) {
  const SeekSeconds = 3, CheckedFrames = 4096;
  const rendered = new Int16Array(wav.buffer.slice(44));
  const { song, problem } = load(bytes, false);
  if (!song) return problem;
  const heard = [];
  listener = (f) => heard.push(...f);
  try {
    program._dubla_player_run(song, 1);
    heard.length = 0;
    if (program._dubla_player_seek(song, SeekSeconds) < 0) return text(program, program._dubla_player_problem());
    if (heard.length > 0) return `${heard.length / 2} frames came during the seek`;
    while (heard.length < 2 * CheckedFrames && program._dubla_player_run(song, StepSeconds) > 0);
    const from = 2 * SeekSeconds * rate;
    for (let i = 0; i < 2 * CheckedFrames; ++i)
      if (heard[i] !== rendered[from + i]) return `frame ${i >> 1} after the seek is not the song's own at ${SeekSeconds} s`;
    return '';
  } finally {
    listener = null;
    program._dubla_player_delete(song);
  }
}

async function selftest() {
  const out = $('selftest');
  try {
    const data = new Uint8Array(await (await fetch('dubla.dat')).arrayBuffer());
    const wav = new Uint8Array(await (await renderWav(data.subarray(0, showModuleBytes), () => {})).arrayBuffer());
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', wav));
    const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
    const seek = seekProblem(data.subarray(0, showModuleBytes), wav);
    const bad = load(data.subarray(0, DamagedBytes), false);
    // The limits, said as the page says them: a file over the native cap, a
    // render longer than the page may keep, and one it may.
    const limits = {
      too_large: text(program, program._dubla_player_size_problem(64 * 2 ** 20 + 1)),
      largest: text(program, program._dubla_player_size_problem(64 * 2 ** 20)),
      too_long: text(program, program._dubla_player_render_problem(6000)),
      long_enough: text(program, program._dubla_player_render_problem(3000)),
    };
    out.textContent = JSON.stringify({ wav_sha256: hex, seek, problem: bad.problem, limits });
  } catch (e) {
    out.textContent = JSON.stringify({ error: String(e) });
  }
}

// --- live ---

let current = null;  // { song, bytes, name, total, base, playing, ended, view, muted }

function showProblem(name, why) {
  $('problem').textContent = why ? `${name}: ${why}` : '';
}

// Whatever goes wrong with a file is said on the page, in words.
async function open(file) {
  try {
    await openFile(file);
  } catch (e) {
    showProblem(file.name, `cannot be read: ${e.message || e}`);
  }
}

async function openFile(file) {
  const tooLarge = text(program, program._dubla_player_size_problem(file.size));
  if (tooLarge) return showProblem(file.name, `cannot be read: ${tooLarge}`);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const { song, problem } = load(bytes, false);
  if (!song) return showProblem(file.name, problem);  // the song that plays, if any, plays on
  showProblem('', '');
  if (current) program._dubla_player_delete(current.song);
  const info = JSON.parse(text(program, program._dubla_player_info(song)));
  const toggleMute = (c) => {
    current.muted ^= 1 << c;
    program._dubla_player_mute(song, current.muted);
  };
  const view = new PatternView($('tracker'), info.used_channels, program._dubla_player_song_channels(song),
                               program._dubla_player_song_format(song), toggleMute);
  current = { song, bytes, name: file.name, total: info.length_seconds, base: 0, playing: false, ended: false, view, muted: 0 };
  $('title').textContent = info.title || file.name;
  $('format').textContent = `${file.name} · ${text(program, program._dubla_player_format_line(song))} · ${clock(info.length_seconds)}`;
  $('seek').max = String(info.length_seconds);
  $('samples').replaceChildren(...info.instrument_list.map((m) => {
    const item = document.createElement('li');
    item.value = m.number;
    item.textContent = m.name;
    return item;
  }));
  $('song').hidden = false;
  $('saving').textContent = '';
  await start();
}

async function start() {
  if (!sound) {
    sound = await Sound.open(rate, Prompt);
    sound.setLevel(Number($('level').value));
  }
  sound.restart();
  current.base = 0;
  current.playing = true;
  await sound.resume();
  $('play').textContent = 'pause';
}

function heard() { return current.base + (sound ? sound.heardSeconds() : 0); }

// Keeps the sound ahead of what is heard, and ends the song once its last
// frames have been heard.
function feed() {
  if (current && current.playing && !sound.paused) {
    while (!current.ended && sound.lead() < LeadSeconds + sound.latency()) {
      const going = program._dubla_player_run(current.song, StepSeconds);
      if (going < 0) showProblem(current.name, text(program, program._dubla_player_problem()));
      if (going <= 0) { current.ended = true; sound.end(); }
    }
    if (current.ended && sound.lead() <= 0) {
      current.playing = false;
      $('play').textContent = 'play';
    }
  }
  setTimeout(feed, current && current.playing ? 5 : 50);
}

function drawStatus() {
  if (current) {
    const m = JSON.parse(text(program, program._dubla_player_status(current.song)));
    const at = Math.min(heard(), current.total);
    const paused = sound && sound.paused && current.playing ? '  paused' : '';
    $('status').textContent =
      `ord ${String(m.order).padStart(3)}/${m.orders}  row ${String(m.row).padStart(2)}  pat ${String(m.pattern).padStart(3)}  ${clock(at)} / ${clock(current.total)}${paused}`;
    if (document.activeElement !== $('seek')) $('seek').value = String(at);
    const pattern = program._dubla_player_pattern(current.song, m.pattern);
    current.view.show(pattern ? program.HEAPU8.subarray(pattern, pattern + 5 * 64 * program._dubla_player_song_channels(current.song)) : null,
                      m.pattern, m.row);
    current.view.meter(current.playing ? m.levels : [], m.muted);
  }
  requestAnimationFrame(drawStatus);
}

async function seek(seconds) {
  if (!current) return;
  seconds = Math.max(0, Math.min(seconds, current.total));
  if (program._dubla_player_seek(current.song, seconds) < 0)
    return showProblem(current.name, text(program, program._dubla_player_problem()));
  sound.restart();
  current.base = seconds;
  current.ended = false;
  if (!current.playing) { current.playing = true; await sound.resume(); $('play').textContent = 'pause'; }
}

async function togglePlay() {
  if (!current) return;
  if (!current.playing) return seek(0);
  if (sound.paused) await sound.resume(); else await sound.pause();
  $('play').textContent = sound.paused ? 'resume' : 'pause';
}

async function save() {
  if (!current) return;
  const { bytes, name } = current;
  $('save').disabled = true;
  const started = performance.now();
  try {
    const blob = await renderWav(bytes, (s) => { $('saving').textContent = `rendering ${clock(s)}…`; });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name.replace(/\.[^.]*$/, '') + '.wav';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    $('saving').textContent = `saved ${link.download} (rendered in ${((performance.now() - started) / 1000).toFixed(1)} s)`;
  } catch (e) {
    $('saving').textContent = '';
    showProblem(name, e.message || String(e));
  } finally {
    $('save').disabled = false;
  }
}

if (new URLSearchParams(location.search).has('selftest')) {
  await selftest();
} else {
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) open(e.dataTransfer.files[0]);
  });
  $('pick').addEventListener('change', (e) => { if (e.target.files.length) open(e.target.files[0]); });
  $('play').onclick = togglePlay;
  $('seek').addEventListener('change', (e) => seek(Number(e.target.value)));
  $('level').addEventListener('input', (e) => sound && sound.setLevel(Number(e.target.value)));
  $('save').onclick = save;
  document.addEventListener('keydown', (e) => {
    if (!current || e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) return;  // theirs
    if (e.key === ' ') { e.preventDefault(); togglePlay(); }
    if (e.key === 'ArrowRight') { e.preventDefault(); seek(heard() + 10); }
    if (e.key === 'ArrowLeft') { e.preventDefault(); seek(heard() - 10); }
  });
  // Anything else that fails is said on the page too, never only in the console.
  window.addEventListener('unhandledrejection', (e) => showProblem('the player', String(e.reason && e.reason.message || e.reason)));
  window.addEventListener('error', (e) => showProblem('the player', e.message));
  feed();
  drawStatus();
  drop.classList.add('ready');  // files are taken from here on
}

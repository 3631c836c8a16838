// The song's patterns as a tracker shows them: a column a channel, under a
// head with the channel's number and level meter (a click mutes it or brings
// it back), rows of note, instrument, volume (S3M) and command, the row
// playing in the middle, highlighted.
const Rows = 64;
const CellBytes = 5;
const Around = 8;  // rows shown above and below the one playing
const NoteNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const NoteCut = 254, NoNote = 255, NoVolume = 255, NoCommand = 255;
// The S3M letter each internal command comes from; MOD shows its effect digit.
const S3mLetters = 'JFEGHLK?XODB?CSTAEFS?DQV';
const Mod = 1;

const hex = (v) => v.toString(16).toUpperCase().padStart(2, '0');

export function noteText(note) {
  if (note === NoNote) return '...';
  if (note === NoteCut) return '^^^';
  return (NoteNames[note & 15] || 'C-') + (note >> 4);
}

// One cell as text: "C-4 01 v64 A0F" (S3M), "C-4 01 C20" (MOD), dots where empty.
export function cellText(bytes, at, format) {
  const [note, instrument, volume, command, param] = bytes.subarray(at, at + CellBytes);
  const parts = [noteText(note), instrument ? String(instrument).padStart(2, '0') : '..'];
  if (format !== Mod) parts.push(volume === NoVolume ? '...' : 'v' + String(volume).padStart(2, '0'));
  if (command === NoCommand) parts.push('...');
  else parts.push((format === Mod ? command.toString(16).toUpperCase() : S3mLetters[command] || '?') + hex(param));
  return parts.join(' ');
}

export class PatternView {
  // `channels` columns of a song whose rows hold `songChannels` cells;
  // `onMute(channel)` is called when a channel's head is clicked.
  constructor(box, channels, songChannels, format, onMute) {
    this.channels = channels;
    this.songChannels = songChannels;
    this.format = format;
    this.shown = '';
    this.rowNumbers = document.createElement('pre');
    const numbers = document.createElement('div');
    numbers.className = 'channel rows';
    const blank = document.createElement('span');
    blank.className = 'head';
    numbers.append(blank, this.rowNumbers);
    const columns = [numbers];
    this.heads = [];
    this.meters = [];
    this.cells = [];
    for (let c = 0; c < channels; ++c) {
      const column = document.createElement('div');
      column.className = 'channel';
      const head = document.createElement('button');
      head.className = 'head';
      head.title = 'mute or bring back this channel';
      head.textContent = String(c + 1);
      const meter = document.createElement('span');
      meter.className = 'meter';
      head.append(meter);
      head.onclick = () => onMute(c);
      const cells = document.createElement('pre');
      column.append(head, cells);
      columns.push(column);
      this.heads.push(head);
      this.meters.push(meter);
      this.cells.push(cells);
    }
    box.replaceChildren(...columns);
  }

  // The rows around `row` of the pattern whose cells are at `bytes` (null: none).
  show(bytes, pattern, row) {
    const key = `${pattern}:${row}`;
    if (key === this.shown) return;
    this.shown = key;
    const line = (r, text) => (r === row ? `<span class="now">${text}</span>` : text);
    const numbers = [];
    const columns = this.cells.map(() => []);
    for (let r = row - Around; r <= row + Around; ++r) {
      const inside = bytes && r >= 0 && r < Rows;
      numbers.push(line(r, inside ? String(r).padStart(2, '0') : '  '));
      for (let c = 0; c < this.channels; ++c)
        columns[c].push(line(r, inside ? cellText(bytes, (r * this.songChannels + c) * CellBytes, this.format) : ' '));
    }
    this.rowNumbers.innerHTML = numbers.join('\n');
    this.rowNumbers.dataset.pattern = String(pattern);
    columns.forEach((lines, c) => { this.cells[c].innerHTML = lines.join('\n'); });
  }

  // Levels 0 to 64 a channel, and the muted ones (bit c).
  meter(levels, muted) {
    for (let c = 0; c < this.channels; ++c) {
      this.meters[c].style.width = `${(levels[c] || 0) / 64 * 100}%`;
      this.heads[c].classList.toggle('muted', (muted >> c & 1) === 1);
    }
  }
}

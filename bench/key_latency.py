#!/usr/bin/env python3
"""How long dubla-play takes from a key to the sound it changes, through a
PulseAudio sink: the program plays a tone on a pseudo-terminal while the
sink's monitor is recorded; a key that silences the tone (a mute, pause, the
next order, which is silent) is pressed, and the time from the key to the
first silent frame is read off the recording, which keeps the sink's own
clock. The recording's own delay (a few milliseconds) is left in.

usage: bench/key_latency.py SINK DUBLA_PLAY [ROUNDS]
(an SDL_AUDIODRIVER that is set, and not empty, makes dubla-play play through SDL)
prints, one line a key: key median_ms min_ms max_ms
"""
import os
import pty
import struct
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48000
FRAME = 4  # 16-bit stereo
QUIET = 64  # below this a sample counts as silence (the tone is thousands)
SILENT_FRAMES = RATE // 50  # 20 ms of silence in a row is the tone gone


def tone_module():
    """A MOD: order 0 a looped square tone on channel 1, one tick a row,
    jumping back to its own start; order 1 the same channel at volume 0."""
    title = b"key latency".ljust(20, b"\0")
    samples = b"tone".ljust(22, b"\0") + struct.pack(">HBBHH", 32, 0, 64, 0, 32)
    samples += (b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)) * 30
    orders = bytes([2, 127]) + bytes([0, 1]) + bytes(126) + b"M.K."

    def pattern(first, last):
        rows = bytearray(64 * 4 * 4)
        rows[0:4] = first
        rows[63 * 16:63 * 16 + 4] = last
        return bytes(rows)

    period = 428
    tone = bytes([0x00 | (period >> 8), period & 0xFF, 0x1F, 0x01])  # sample 1, speed 1
    back = bytes([0, 0, 0x0B, 0x00])  # to order 0
    hush = bytes([0, 0, 0x0C, 0x00])  # volume 0
    wave = bytes([0x40] * 32 + [0xC0] * 32)
    return title + samples + orders + pattern(tone, back) + pattern(hush, bytes(4)) + wave


class Recording:
    """The sink's monitor, as it plays, into memory."""

    def __init__(self, sink):
        self.data = bytearray()
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2",
             "--latency-msec=5"], stdout=subprocess.PIPE)
        threading.Thread(target=self.take, daemon=True).start()

    def take(self):
        while chunk := self.process.stdout.read1(4096):
            with self.lock:
                self.data += chunk

    def frames(self):
        with self.lock:
            return len(self.data) // FRAME

    def silence_after(self, start, timeout=2.0):
        """The first frame from `start` on that begins SILENT_FRAMES quiet ones."""
        return self.find(start, timeout, lambda quiet: quiet)

    def sound_after(self, start, timeout=5.0):
        """The first frame from `start` on that begins SILENT_FRAMES loud ones."""
        return self.find(start, timeout, lambda quiet: not quiet)

    def find(self, start, timeout, wanted):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                count = len(self.data) // FRAME
                samples = struct.unpack(f"<{2 * (count - start)}h", self.data[FRAME * start:FRAME * count])
            run = 0
            for i in range(0, len(samples), 2):
                run = run + 1 if wanted(abs(samples[i]) < QUIET and abs(samples[i + 1]) < QUIET) else 0
                if run == SILENT_FRAMES:
                    return start + i // 2 - SILENT_FRAMES + 1
            time.sleep(0.05)
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait()


def drain(fd):
    """What the program shows, read so that it never waits for the terminal."""
    try:
        while os.read(fd, 4096):
            pass
    except OSError:  # the program has ended
        pass


def main():
    sink, play = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    with tempfile.NamedTemporaryFile(suffix=".mod") as module:
        module.write(tone_module())
        module.flush()
        recording = Recording(sink)
        pid, master = pty.fork()
        if pid == 0:
            os.execv(play, [play, "--loops", "0", module.name])
        threading.Thread(target=drain, args=(master,), daemon=True).start()
        # key, the key that undoes it
        keys = [("mute", b"1", b"1"), ("pause", b" ", b" "), ("next order", b"f", b"b")]
        times = {name: [] for name, _, _ in keys}
        # Once the tone plays, a while for the recording's own start to settle.
        recording.sound_after(0)
        time.sleep(2)
        for _ in range(rounds):
            for name, key, undo in keys:
                at = recording.frames()
                os.write(master, key)
                silent = recording.silence_after(at)
                if silent is not None:
                    times[name].append(1000 * (silent - at) / RATE)
                    if "DEBUG" in os.environ:
                        print(name, times[name][-1], file=sys.stderr)
                time.sleep(0.3)
                os.write(master, undo)
                recording.sound_after(recording.frames())
                time.sleep(0.5)
        os.write(master, b"q")
        os.waitpid(pid, 0)
        recording.stop()
    for name, _, _ in keys:
        t = sorted(times[name])
        if not t:
            print(f"{name}: never silent")
            continue
        print(f"{name:12s} {t[len(t) // 2]:6.0f} {t[0]:6.0f} {t[-1]:6.0f}")


main()

#!/usr/bin/env python3
"""Checks the built site in a headless Chromium against a native recording.

    web/test-site.py SITE RECORDING

RECORDING holds `dubla-record --frames changed`'s files, and dubla-play's
for the show's module: module.wav (`--wav`), damaged.txt (its message
for the module's first 1000 bytes) and too-large.txt (its message for a
file over the 64 MiB cap).

1. index.html?selftest: the console text byte for byte as console.txt, the
   sha256 of the card's frames as that of audio.wav after its header, exit 0.
2. index.html?frame=MS: a screenshot of the title picture against the
   recorder's frame of moment MS, the 640x400 picture shown at 640x480.
3. player.html?selftest: the show's module rendered to WAV in the page as
   module.wav, a seek in it heard from its moment with nothing of the part
   skipped, the damaged module's message as dubla-play's, a file over the cap
   refused in dubla-play's words, and a render too long for the page refused.
Prints one line per check; exit 0 when both pass.
"""
import hashlib
import json
import os
import io
import sys
import threading
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError  # noqa: E402
from serve import serve  # noqa: E402

# The title picture, fully lit, is on screen from 10.4 s to 17.7 s.
TITLE_MS = 12000
WAV_HEADER_BYTES = 44


def page_selftest(browser, url):
    """The JSON object a page's self-test writes into <pre id="selftest">."""
    browser.open(url)
    return json.loads(browser.wait_for("document.getElementById('selftest')?.textContent"))


def check_selftest(browser, url, recording):
    result = page_selftest(browser, url + "index.html?selftest")
    if "error" in result:
        return "the page failed: " + result["error"]
    with open(os.path.join(recording, "console.txt"), "rb") as f:
        console = f.read()
    with open(os.path.join(recording, "audio.wav"), "rb") as f:
        audio = hashlib.sha256(f.read()[WAV_HEADER_BYTES:]).hexdigest()
    problems = []
    if result["console"].encode("utf-8") != console:
        problems.append("console text differs")
    if result["audio_sha256"] != audio:
        problems.append(f"audio sha256 {result['audio_sha256']}, the recorder's {audio}")
    if result["exit_code"] != 0:
        problems.append(f"exit code {result['exit_code']}")
    return "; ".join(problems)


def check_player(browser, url, recording):
    result = page_selftest(browser, url + "player.html?selftest")
    if "error" in result:
        return "the page failed: " + result["error"]
    with open(os.path.join(recording, "module.wav"), "rb") as f:
        wav = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(recording, "damaged.txt"), encoding="utf-8") as f:
        message = f.read().strip().split(": ", 2)[2]  # after "dubla-play: FILE: "
    problems = []
    if result["wav_sha256"] != wav:
        problems.append(f"WAV sha256 {result['wav_sha256']}, dubla-play's {wav}")
    if result["seek"]:
        problems.append("seek: " + result["seek"])
    if result["problem"] != message:
        problems.append(f"message {result['problem']!r}, dubla-play's {message!r}")
    with open(os.path.join(recording, "too-large.txt"), encoding="utf-8") as f:
        too_large = f.read().strip().split(": cannot be read: ", 1)[1]  # after "dubla-play: FILE: cannot be read: "
    limits = result["limits"]
    if limits["too_large"] != too_large:
        problems.append(f"a file over the cap: {limits['too_large']!r}, dubla-play's {too_large!r}")
    if limits["largest"]:
        problems.append(f"a file at the cap refused: {limits['largest']!r}")
    if not limits["too_long"].startswith("too long to save as WAV in the page: 100:00.000 of sound"):
        problems.append(f"a 100-minute render: {limits['too_long']!r}")
    if limits["long_enough"]:
        problems.append(f"a 50-minute render refused: {limits['long_enough']!r}")
    return "; ".join(problems)


def recorded_frame(recording, ms):
    """The recorder's picture on screen at `ms`: the last changed frame before it."""
    names = sorted(n for n in os.listdir(os.path.join(recording, "frames")) if int(n[:9]) <= ms)
    return os.path.join(recording, "frames", names[-1])


def check_screenshot(browser, url, recording):
    # The frame's name is its scan-out's time in whole milliseconds, so the
    # page's first scan-out at or after that moment is the same one.
    name = recorded_frame(recording, TITLE_MS)
    browser.viewport(640, 480)
    browser.open(url + f"index.html?frame={int(os.path.basename(name)[:9])}")
    browser.wait_for("document.body.classList.contains('done')")
    seen = Image.open(io.BytesIO(browser.screenshot())).convert("RGB")
    frame = Image.open(name).convert("RGB")
    if seen.size != (640, 480):
        return f"screenshot is {seen.size[0]}x{seen.size[1]}"
    # Line y of the screen shows picture line y * 400 / 480; the browser may
    # round to the line next to it, never to another colour.
    bad = 0
    for y in range(480):
        line = seen.crop((0, y, 640, y + 1)).tobytes()
        near = round((y + 0.5) * 400 / 480 - 0.5)
        candidates = {frame.crop((0, r, 640, r + 1)).tobytes() for r in (near - 1, near, near + 1) if 0 <= r < 400}
        bad += line not in candidates
    return f"{bad} of 480 screen lines match no picture line near them" if bad else ""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: test-site.py SITE RECORDING")
    site, recording = sys.argv[1], sys.argv[2]
    server = serve(site, 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    failed = 0
    checks = [("self-test (console, audio sha256, exit code)", check_selftest),
              ("player: WAV, a seek, a damaged module's message and the limits", check_player),
              ("screenshot of the title picture", check_screenshot)]
    with Browser() as browser:
        for name, check in checks:
            started = time.monotonic()
            try:
                problem = check(browser, url, recording)
            except BrowserError as e:
                problem = str(e)
            took = time.monotonic() - started
            print(f"{name}: {'FAILED: ' + problem if problem else 'passed'} ({took:.1f} s)")
            failed += bool(problem)
    server.shutdown()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the built site in a headless Chromium against a native recording.

    web/test-site.py SITE RECORDING      # RECORDING: dubla-record --frames changed --out RECORDING

1. index.html?selftest: the console text byte for byte as console.txt, the
   sha256 of the card's frames as that of audio.wav after its header, exit 0.
2. index.html?frame=MS: a screenshot of the title picture against the
   recorder's frame of that moment, the 640x400 picture shown at 640x480.
Prints one line per check; exit 0 when both pass.
"""
import hashlib
import html
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve import serve  # noqa: E402

# The title picture, fully lit, is on screen from 10.4 s to 17.7 s.
TITLE_MS = 12000
WAV_HEADER_BYTES = 44
BROWSER_SECONDS = 120


def chromium(profile, *args):
    command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}", *args]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
    return subprocess.run(command, capture_output=True, timeout=BROWSER_SECONDS)


def check_selftest(url, recording, profile):
    page = chromium(profile, "--virtual-time-budget=600000", "--dump-dom", url + "index.html?selftest")
    found = re.search(r'<pre id="selftest">(.*?)</pre>', page.stdout.decode("utf-8"), re.S)
    if not found or not found.group(1):
        return f"no self-test result in the page (chromium exit {page.returncode}): " + page.stderr.decode()[-400:]
    result = json.loads(html.unescape(found.group(1)))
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


def recorded_frame(recording, ms):
    """The recorder's picture on screen at `ms`: the last changed frame before it."""
    names = sorted(n for n in os.listdir(os.path.join(recording, "frames")) if int(n[:9]) <= ms)
    return os.path.join(recording, "frames", names[-1])


def check_screenshot(url, recording, profile, shot):
    chromium(profile, "--window-size=640,480", "--hide-scrollbars", "--force-device-scale-factor=1",
             "--virtual-time-budget=60000", f"--screenshot={shot}", url + f"index.html?frame={TITLE_MS}")
    if not os.path.exists(shot):
        return "no screenshot"
    seen = Image.open(shot).convert("RGB")
    frame = Image.open(recorded_frame(recording, TITLE_MS)).convert("RGB")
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
    with tempfile.TemporaryDirectory() as work:
        checks = [("self-test (console, audio sha256, exit code)", lambda: check_selftest(url, recording, work + "/a")),
                  ("screenshot of the title picture", lambda: check_screenshot(url, recording, work + "/b",
                                                                               work + "/shot.png"))]
        for name, check in checks:
            started = time.monotonic()
            problem = check()
            took = time.monotonic() - started
            print(f"{name}: {'FAILED: ' + problem if problem else 'passed'} ({took:.1f} s)")
            failed += bool(problem)
    server.shutdown()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

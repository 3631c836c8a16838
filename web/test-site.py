#!/usr/bin/env python3
"""Checks the built site in a headless Chromium against a native recording.

    web/test-site.py SITE RECORDING

RECORDING holds `dubla-record --frames changed`'s files, and dubla-play's
for the show's module: module.wav (`--wav`), damaged.txt (its message
for the module's first 1000 bytes) and too-large.txt (its message for a
file over the 64 MiB cap).

1. index.html?selftest: the console text byte for byte as console.txt, the
   sha256 of the card's frames as that of audio.wav after its header, exit 0.
2. index.html?frame=MS&scale=K: screenshots of the title picture, shown
   640K x 480K, pixel for pixel the recorder's frame of moment MS scaled so
   by nearest neighbour (sharp).
3. player.html?selftest: the show's module rendered to WAV in the page as
   module.wav, a seek in it heard from its moment with nothing of the part
   skipped, the damaged module's message as dubla-play's, a file over the cap
   refused in dubla-play's words, and a render too long for the page refused.
4. index.html before the start, in windows of a laptop, a desktop and a
   phone held sideways: the picture and the start control in view, nothing
   to scroll; at the laptop's, the start control seen on the screenshot.
5. index.html with sound, and with no AudioContext (paced by the clock):
   the show says which, and Space pauses it across a change of picture (the
   frame stands still) and resumes it (the frame moves on).
6. player.html playing the show's module (module.s3m): the pattern view's
   playing row is the status line's row, of its pattern.
Prints one line per check; exit 0 when all pass.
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
# The picture's steps, 640 pixels across each.
SCALES = (1, 2)
# A laptop's, a desktop's and a phone's held sideways.
WINDOWS = ((1366, 657), (1280, 720), (844, 390))
START_LABEL = "start the show — with sound"
START_FACE = (0x1d, 0x3b, 0x5c)
# Seconds paused before a change of picture is due and after.
PAUSE_BEFORE = 0.6
PAUSE_AFTER = 0.6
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
    frame = Image.open(name).convert("RGB")
    problems = []
    for scale in SCALES:
        size = (640 * scale, 480 * scale)
        browser.viewport(*size)
        browser.open(url + f"index.html?frame={int(os.path.basename(name)[:9])}&scale={scale}")
        browser.wait_for("document.body.classList.contains('done')")
        seen = Image.open(io.BytesIO(browser.screenshot())).convert("RGB")
        if seen.size != size:
            problems.append(f"{scale}x: screenshot is {seen.size[0]}x{seen.size[1]}")
            continue
        sharp = frame.resize(size, Image.NEAREST)
        bad = sum(seen.crop((0, y, size[0], y + 1)).tobytes() != sharp.crop((0, y, size[0], y + 1)).tobytes()
                  for y in range(size[1]))
        if bad:
            problems.append(f"{scale}x: {bad} of {size[1]} screen lines differ from the frame scaled by nearest neighbour")
    return "; ".join(problems)


def inside(rect, width, height):
    return rect["left"] >= 0 and rect["top"] >= 0 and rect["right"] <= width and rect["bottom"] <= height


def check_layout(browser, url, recording):
    problems = []
    for width, height in WINDOWS:
        browser.viewport(width, height)
        browser.open(url + "index.html")
        browser.wait_for("document.getElementById('start').disabled === false")
        seen = browser.evaluate("""JSON.stringify({
            picture: document.getElementById('vga').getBoundingClientRect(),
            start: document.getElementById('start').getBoundingClientRect(),
            text: document.querySelector('.about').getBoundingClientRect(),
            scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
            label: document.getElementById('start').textContent})""")
        seen = json.loads(seen)
        where = f"{width}x{height}"
        for part in ("picture", "start", "text"):
            if not inside(seen[part], width, height):
                problems.append(f"{where}: the {part} is not all in view ({seen[part]})")
        if seen["scroll"][0] > width or seen["scroll"][1] > height:
            problems.append(f"{where}: the page scrolls ({seen['scroll'][0]}x{seen['scroll'][1]})")
        if seen["label"] != START_LABEL:
            problems.append(f"{where}: the start control reads {seen['label']!r}")
        if (width, height) == WINDOWS[0]:
            # The start control's face, beside its words, on the screenshot itself.
            shot = Image.open(io.BytesIO(browser.screenshot())).convert("RGB")
            start = seen["start"]
            face = shot.getpixel((int(start["left"]) + 5, int(start["top"] + start["height"] / 2)))
            if shot.size != (width, height) or max(abs(a - b) for a, b in zip(face, START_FACE)) > 8:
                problems.append(f"{where}: no start control seen on the screenshot ({face})")
    return "; ".join(problems)


def check_pause(browser, url, recording):
    # The first change of picture after the opening one: paused from shortly
    # before it until after it, the frame must not change; with sound and
    # with none (no AudioContext: paced by the clock).
    frames = sorted(int(n[:9]) for n in os.listdir(os.path.join(recording, "frames")))
    change = next(t for t in frames if t > 1000) / 1000
    problems = []
    for setup, playing in (("", "with sound"), ("delete window.AudioContext; delete window.webkitAudioContext;",
                                                "without sound")):
        with Browser() as b:
            b.page("Page.enable")
            b.page("Page.addScriptToEvaluateOnNewDocument", source=setup)
            problem = paused_across(b, url, change, playing)
        if problem:
            problems.append(f"{playing}: {problem}")
    return "; ".join(problems)


def paused_across(b, url, change, playing):
    b.open(url + "index.html")
    b.wait_for("document.getElementById('start').disabled === false")
    b.page("Runtime.evaluate", expression="document.getElementById('start').click()", userGesture=True)
    clicked = time.monotonic()
    state = b.wait_for(f"/^playing {playing}/.test(document.getElementById('state').textContent) && "
                       "document.getElementById('state').textContent", timeout=10)
    picture = "document.getElementById('vga').toDataURL()"
    time.sleep(max(0, clicked + change - PAUSE_BEFORE - time.monotonic()))

    def space():
        for kind in ("keyDown", "keyUp"):
            b.page("Input.dispatchKeyEvent", type=kind, key=" ", code="Space", windowsVirtualKeyCode=32)
    space()
    paused = b.wait_for("/paused/.test(document.getElementById('state').textContent) && "
                        "document.getElementById('state').textContent", timeout=5)
    before = b.evaluate(picture)
    time.sleep(PAUSE_BEFORE + PAUSE_AFTER)
    if b.evaluate(picture) != before:
        return f"the picture changed while paused ({state!r}, then {paused!r})"
    space()
    try:
        b.wait_for(f"{picture} !== {json.dumps(before)}", timeout=5)
    except BrowserError:
        return "the picture stood still after Space resumed it"
    return ""


def check_pattern_view(browser, url, recording):
    browser.viewport(*WINDOWS[0])
    browser.open(url + "player.html")
    browser.wait_for("document.querySelector('.drop.ready') && 1")
    document = browser.page("DOM.getDocument")["root"]["nodeId"]
    pick = browser.page("DOM.querySelector", nodeId=document, selector="#pick")["nodeId"]
    browser.page("DOM.setFileInputFiles", nodeId=pick, files=[os.path.abspath(os.path.join(recording, "module.s3m"))])
    # A file set by the test is no gesture of a visitor's: the sound starts at the click.
    browser.wait_for("!document.getElementById('song').hidden")
    browser.page("Runtime.evaluate", expression="document.getElementById('play').click()", userGesture=True)
    # Both read in one look, as one animation frame draws them.
    seen = browser.wait_for("""(() => {
        const status = document.getElementById('status').textContent.match(/row +(\\d+) +pat +(\\d+)/);
        const rows = document.querySelector('.tracker .rows pre');
        const now = rows && rows.querySelector('.now');
        return status && now && Number(status[1]) > 0 && JSON.stringify({
            row: Number(status[1]), pattern: Number(status[2]), shown: Number(now.textContent),
            shownPattern: Number(rows.dataset.pattern)});
    })()""", timeout=30)
    seen = json.loads(seen)
    if (seen["shown"], seen["shownPattern"]) != (seen["row"], seen["pattern"]):
        return (f"the pattern view shows row {seen['shown']} of pattern {seen['shownPattern']}, "
                f"the status line row {seen['row']} of pattern {seen['pattern']}")
    return ""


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
              ("the title picture, sharp at 1x and 2x", check_screenshot),
              ("the show page in view before the start", check_layout),
              ("Space pauses and resumes, with sound and without AudioContext", check_pause),
              ("player: the pattern view on the status line's row", check_pattern_view)]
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

#!/usr/bin/env python3
"""Figures of the web pages in headless Chromium: the site's size, the time
to the first picture, the browser's CPU share while the show plays live
against the desktop program's (tools/measure-live, run at the same time so
that both see the same load), and how long "save as WAV" takes for a module.

    web/measure.py SITE MODULE [NATIVE_BUILD [SECONDS]]

NATIVE_BUILD: the native build whose dubla is measured (default: build);
SECONDS: of the show played live in the page (default: all of it).
Headless Chromium has no sound card; its audio runs on a fake output that
keeps real time, so the show is paced as it would be by a real one (as
dubla's is by SDL's disk output). The browser composites the page itself,
while dubla's window is composited by its own Xvfb: the ratio is printed
against dubla alone and with its Xvfb, and above the browser's share
with nothing playing. The page is shown in a laptop's window, 1366x657.
"""
import gzip
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from serve import serve  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 10
# Notes the first picture put on the canvas and each underrun-free moment.
FIRST_PICTURE = """
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (...a) {
  if (!window.firstPicture) window.firstPicture = performance.now();
  return put.apply(this, a);
};
"""


def cpu_seconds(root):
    """User and system time of a process and its descendants, by Chromium's process type."""
    parents, times, kinds = {}, {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                kind = re.search(rb"--type=([\w-]+)", f.read())
        except OSError:
            continue
        parents[int(pid)] = int(fields[1])
        times[int(pid)] = (int(fields[11]) + int(fields[12])) / TICKS
        kinds[int(pid)] = kind.group(1).decode() if kind else "browser"
    total = {}
    for pid, t in times.items():
        p = pid
        while p not in (0, 1, root):
            p = parents.get(p, 0)
        if p == root or pid == root:
            total[kinds[pid]] = total.get(kinds[pid], 0) + t
    return total


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.exit("usage: measure.py SITE MODULE [NATIVE_BUILD [SECONDS]]")
    site, module = sys.argv[1], os.path.abspath(sys.argv[2])
    native = os.path.abspath(sys.argv[3] if len(sys.argv) >= 4 else "build")
    seconds = float(sys.argv[4]) if len(sys.argv) == 5 else None
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    wasm = open(os.path.join(site, "dubla.wasm"), "rb").read()
    total = sum(os.path.getsize(os.path.join(site, n)) for n in os.listdir(site))
    print(f"site: {total / 1e3:.0f} kB in {len(os.listdir(site))} files; dubla.wasm {len(wasm) / 1e3:.0f} kB, "
          f"{len(gzip.compress(wasm, 9)) / 1e3:.0f} kB gzipped; dubla.js {os.path.getsize(os.path.join(site, 'dubla.js')) / 1e3:.0f} kB")

    server = serve(site, 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    with Browser(extra_flags=["--autoplay-policy=no-user-gesture-required"], timeout=600) as b:
        b.viewport(1366, 657)
        b.page("Page.enable")
        b.page("Page.addScriptToEvaluateOnNewDocument", source=FIRST_PICTURE)
        b.open(url + "index.html")
        ready = b.wait_for("document.getElementById('start').disabled === false && performance.now()")
        print(f"page ready to start: {ready:.0f} ms after navigation")
        b.page("Runtime.evaluate", expression="window.clickedAt = performance.now(); document.getElementById('start').click()",
               userGesture=True)
        desktop = subprocess.Popen([os.path.join(root, "tools", "measure-live"), native], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        first = b.wait_for("window.firstPicture && window.firstPicture - window.clickedAt")
        print(f"first picture: {first:.0f} ms after start")
        cpu0, wall0 = cpu_seconds(b.process.pid), time.monotonic()
        done = "/^play again/.test(document.getElementById('start').textContent)"
        if seconds:
            time.sleep(seconds)
        else:
            b.wait_for(done, timeout=300, every=1)  # seldom: looking costs the browser CPU too
        used, wall = cpu_seconds(b.process.pid), time.monotonic() - wall0
        cpu = {kind: t - cpu0.get(kind, 0) for kind, t in used.items()}
        parts = ", ".join(f"{kind} {100 * t / wall:.1f} %" for kind, t in sorted(cpu.items()) if t > 0)
        page = 100 * sum(cpu.values()) / wall
        print(f"show live: {wall:.1f} s wall, browser CPU {sum(cpu.values()):.2f} s = {page:.2f} % of one core ({parts})")
        report = desktop.communicate()[0]
        # What the browser takes with nothing playing (the show over): a visitor's pays it anyway.
        cpu0, wall0 = cpu_seconds(b.process.pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        idle = 100 * (sum(cpu_seconds(b.process.pid).values()) - sum(cpu0.values())) / (time.monotonic() - wall0)
        print(f"the browser idle afterwards, the page still open: {idle:.2f} % of one core ({IDLE_SECONDS} s)")
        found = re.search(r"host CPU: \d+ ms = ([\d.]+) %", report)
        display = re.search(r"display server \(its own Xvfb\) CPU: \d+ ms = ([\d.]+) %", report)
        if desktop.returncode != 0 or not found:
            print("desktop program: tools/measure-live failed:\n" + report.strip())
        else:
            native = float(found.group(1))
            print(f"desktop program (tools/measure-live, the same time): {native:.2f} % of one core; "
                  f"the page takes {page / native:.1f} times as much")
            if display:
                # The browser composites the page itself; the window's X server does it for dubla.
                shown = native + float(display.group(1))
                print(f"desktop program with its display server (Xvfb {display.group(1)} %): {shown:.2f} % of one core; "
                      f"the page takes {page / shown:.1f} times as much, above the idle browser "
                      f"{(page - idle) / shown:.1f} times")
        load = os.getloadavg()
        print(f"load average meanwhile: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores")

        b.open(url + "player.html")
        b.wait_for("document.querySelector('.drop.ready') && 1")
        document = b.page("DOM.getDocument")["root"]["nodeId"]
        pick = b.page("DOM.querySelector", nodeId=document, selector="#pick")["nodeId"]
        b.page("DOM.setFileInputFiles", nodeId=pick, files=[module])
        b.wait_for("!document.getElementById('song').hidden")
        length = b.evaluate("document.getElementById('format').textContent")
        b.page("Runtime.evaluate", expression="document.getElementById('save').click()", userGesture=True)
        saved = b.wait_for("/saved/.test(document.getElementById('saving').textContent) && "
                           "document.getElementById('saving').textContent", timeout=300)
        print(f"save as WAV: {os.path.basename(module)} ({length.split(' · ')[-1]}): {re.sub('^saved ', '', saved)}")
    server.shutdown()


if __name__ == "__main__":
    main()

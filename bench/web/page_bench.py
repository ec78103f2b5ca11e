#!/usr/bin/env python3
"""The web build's start in headless Chromium, each round in a fresh browser (nothing
cached), beside the browser's own floor for the same files.
  - ours: the page from its request to the first frame, with the question answered at
    once; the same without the question's wait; and key press to changed frame.
  - anchor: a bare page that fetches the same data.tvx and compiles the same module, and
    does nothing else: what any page with these files pays before it can run.
Usage: page_bench.py SITE [ROUNDS]"""
import os
import gzip
import shutil
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from browser import Browser, find_chromium  # noqa: E402
import web_test  # noqa: E402

FLOOR_PAGE = """<!DOCTYPE html><script>
const t = Promise.all([
  fetch('data.tvx').then((r) => r.arrayBuffer()),
  WebAssembly.compileStreaming(fetch('quorvia99.wasm')),
]).then(() => { window.floorDone = performance.now(); });
</script>"""

KEYS = ["ArrowRight", "ArrowRight", "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "ArrowDown"]


def ours(url):
    browser = Browser()
    try:
        browser.open(url)
        browser.wait_for(web_test.BOX, what="the question")
        browser.press("Enter")
        browser.wait_for(f"{web_test.STATS}.firstFrame != null && {web_test.STATS}.frames >= 2",
                         what="the first frame")
        for n, key in enumerate(KEYS, start=3):
            browser.press(key)
            browser.wait_for(f"{web_test.STATS}.frames >= {n}", what=f"the frame after {key}")
        s = browser.evaluate(web_test.STATS)
        return s["firstFrame"], s["firstFrame"] - (s["answered"] - s["questionShown"]), s["keyToFrame"]
    finally:
        browser.close()


def floor(url):
    browser = Browser()
    try:
        browser.open(url + "floor.html")
        return browser.wait_for("window.floorDone", what="the floor page")
    finally:
        browser.close()


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "web")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    if not find_chromium():
        print("no chromium", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="qv-web-bench-")
    try:
        for f in ("index.html", "quorvia99.js", "quorvia99.wasm", "data.tvx"):
            shutil.copy(os.path.join(site, f), work)
        with open(os.path.join(work, "floor.html"), "w") as f:
            f.write(FLOOR_PAGE)
        server = web_test.Server(work)
        url = server.url
        try:
            first, unasked, keys, floors = [], [], [], []
            for _ in range(rounds):   # side by side, round after round
                a, b, k = ours(url)
                first.append(a)
                unasked.append(b)
                keys.extend(k)
                floors.append(floor(url))
        finally:
            server.shutdown()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def show(label, values):
        print(f"{label:<52} {statistics.median(values):7.0f} ms   runs: {' '.join(f'{v:.0f}' for v in values)}")
    show("ours: page request to first frame", first)
    show("ours: the same without the question's wait", unasked)
    show("anchor: fetch data.tvx + compile the module", floors)
    print(f"first frame / anchor: {statistics.median(unasked) / statistics.median(floors):.2f}x "
          f"(goal: first frame under 1500 ms)")
    print(f"key press to changed frame: median {statistics.median(keys):.1f} ms, max {max(keys):.1f} ms "
          f"over {len(keys)} keys (goal under 50 ms)")
    sizes = {f: os.path.getsize(os.path.join(site, f)) for f in ("quorvia99.js", "quorvia99.wasm")}
    packed = sum(len(gzip.compress(open(os.path.join(site, f), "rb").read(), 9)) for f in sizes)
    print(f"module {sizes['quorvia99.wasm'] / 1048576:.2f} MiB + script {sizes['quorvia99.js'] / 1024:.0f} KiB; "
          f"{packed / 1048576:.2f} MiB with gzip -9 (goal under 2 MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

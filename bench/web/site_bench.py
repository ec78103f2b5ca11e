#!/usr/bin/env python3
"""The published site on a slow link: served by nginx (web/serve.py), opened in headless
Chromium with its own network emulation (20 Mbit/s down, 5 up, 40 ms round trip), each round
in a fresh browser (nothing cached), on a phone (390x844 at 3x, touch) and a desktop
(1280x800), for the demo and for a party of 1,000 photos. Medians of:
  - bytes transferred before the report's first frame (the one after the loading screen), and
    the time from navigation to it (the question answered at once, its wait taken out); beside the floor: a static page showing
    the same first frame's pixels as one JPEG on the same link;
  - the gallery walked at a key a second: each next picture on screen after its key;
  - the full view opened: the enlarged gallery picture, then the large copy;
  - what walking 20 pictures fetched from data/, against all of data/;
  - the JS heap and the WebAssembly memory after that walk, the party's against the demo's.
The party is made once (bench/report's photo_bench, seeded; qv-report; cached under
build/web-bench/) and its site laid out anew by qv-site from the current program.
Usage: site_bench.py DEMO_SITE [ROUNDS]   (QV_BUILD: the desktop build, default build/check)"""
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from browser import Browser, BrowserError, find_chromium  # noqa: E402
import web_test  # noqa: E402

STATS = web_test.STATS
PHOTOS = 1000
WALK = 20
LINK = {"offline": False, "latency": 40, "downloadThroughput": 20e6 / 8, "uploadThroughput": 5e6 / 8}
DEVICES = {
    "phone": ({"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}, 5),
    "desktop": ({"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}, 0),
}
# Bytes of the navigation and of every resource that ended before the given time.
BYTES_BEFORE = """((until) => {
  let bytes = performance.getEntriesByType('navigation')[0].transferSize;
  for (const r of performance.getEntriesByType('resource')) if (r.responseEnd <= until) bytes += r.transferSize;
  return bytes;
})(%s)"""
FLOOR_PAGE = """<!DOCTYPE html><meta name="viewport" content="width=device-width, initial-scale=1">
<body style="margin:0;background:#111"><img id="f" src="floor.jpg" style="width:800px;image-rendering:pixelated">
<script>document.getElementById('f').decode().then(() => { window.floorShown = performance.now(); });</script>"""


def build_dir():
    return os.environ.get("QV_BUILD", os.path.join(ROOT, "build", "check"))


def party_site(demo_site):
    """The 1,000-photo party's site: photos and archive made once, the site laid out anew."""
    cache = os.path.join(ROOT, "build", "web-bench", f"party{PHOTOS}")
    folder, archive = os.path.join(cache, "folder"), os.path.join(cache, "report", "data.tvx")
    build = build_dir()
    if not os.path.exists(archive):
        shutil.rmtree(cache, ignore_errors=True)
        os.makedirs(os.path.join(folder, "photos"))
        os.makedirs(os.path.dirname(archive))
        print(f"making the {PHOTOS}-photo party once into {cache} ...", flush=True)
        subprocess.run([os.path.join(build, "bench", "report", "photo_bench"), "make", os.path.join(folder, "photos"),
                        str(PHOTOS)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(build, "tools", "report", "qv-report"), folder, "--out", archive + ".new",
                        "--threads", "4"], check=True, stdout=subprocess.DEVNULL)
        os.replace(archive + ".new", archive)
        shutil.rmtree(os.path.join(folder, "photos"), ignore_errors=True)   # the archive is what is kept
    site = os.path.join(cache, "site")
    page = os.path.join(ROOT, "web", "index.html")
    program = os.path.join(ROOT, "build", "web-wasm", "app")
    subprocess.run([os.path.join(build, "tools", "site", "qv-site"), archive, site, "--page", page,
                    "--program", program], check=True)
    return site


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))


def open_page(browser, url, device):
    metrics, touch = DEVICES[device]
    browser.open("about:blank", metrics=metrics, touch_points=touch, network=LINK)
    browser.call("Page.addScriptToEvaluateOnNewDocument",
                 {"source": "performance.setResourceTimingBufferSize(100000);"})
    browser.call("Page.navigate", {"url": url})


def ours(url, device, want_floor_jpeg):
    """One round on the site: the figures, and (when asked) the first frame as a JPEG."""
    browser = Browser(extra_flags=("--enable-precise-memory-info",))
    try:
        open_page(browser, url, device)
        browser.wait_for(web_test.BOX, what="the question")
        browser.press("n")
        browser.wait_for(f"{STATS}.firstFrame != null && {STATS}.frames >= 2", what="the first frame")
        s = browser.evaluate(STATS)
        # The report's first frame: the one after the loading screen.
        shown = s["frameTimes"][1]
        figures = {"first": shown - (s["answered"] - s["questionShown"]), "bytes": browser.evaluate(BYTES_BEFORE % shown)}
        jpeg = None
        if want_floor_jpeg:
            jpeg = browser.evaluate("document.getElementById('screen').toDataURL('image/jpeg', 0.9)")
        for key in ("Enter", "ArrowUp", "ArrowUp"):
            browser.press(key)
        browser.wait_for(f"{STATS}.frames >= 5 && {web_test.SETTLED}", what="the gallery")
        fetched_before = browser.evaluate(f"{STATS}.fetches.length")
        steps = []
        for n in range(WALK):
            time.sleep(1)   # a visitor's pace: a key a second
            frames = browser.evaluate(f"{STATS}.frames")
            browser.press("ArrowRight")
            browser.wait_for(f"{STATS}.frames > {frames}", what=f"the picture after key {n + 1}")
            steps.append(browser.evaluate(f"{STATS}.keyToFrame[{STATS}.keyToFrame.length - 1]"))
        figures["steps"] = steps
        figures["walked"] = browser.evaluate(
            f"{STATS}.fetches.slice({fetched_before}).reduce((n, f) => n + f.bytes, 0)")
        heap = browser.call("Runtime.getHeapUsage")["usedSize"]
        figures["memory"] = heap + browser.evaluate("wasmMemory.buffer.byteLength")
        # The full view: the enlarged picture at once, the large copy when it has come.
        time.sleep(1)
        shown = browser.evaluate(f"{STATS}.screenTimes.length")
        browser.press("Enter")
        browser.wait_for(f"{STATS}.screenTimes.length > {shown}", what="the full view")
        enlarged = browser.evaluate(f"{STATS}.keyToFrame[{STATS}.keyToFrame.length - 1]")
        try:
            browser.wait_for(f"{STATS}.screenTimes.length > {shown + 1}", timeout=10, what="the large copy")
            times = browser.evaluate(f"{STATS}.screenTimes.slice({shown}, {shown + 2})")
            copy = enlarged + times[1] - times[0]
        except BrowserError:
            copy = enlarged   # the large copy was there at once: one screen
        figures["enlarged"], figures["copy"] = enlarged, copy
        return figures, jpeg
    finally:
        browser.close()


def floor(url, device):
    browser = Browser()
    try:
        open_page(browser, url + "floor.html", device)
        shown = browser.wait_for("window.floorShown", what="the floor page")
        return {"first": shown, "bytes": browser.evaluate(BYTES_BEFORE % shown)}
    finally:
        browser.close()


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "web")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if not find_chromium():
        print("no chromium", file=sys.stderr)
        return 1
    sites = {"demo": demo, "party": party_site(demo)}
    work = tempfile.mkdtemp(prefix="qv-site-bench-")
    servers = {name: web_test.Server(site) for name, site in sites.items()}
    floor_server = None
    results = {}
    try:
        with open(os.path.join(work, "floor.html"), "w") as f:
            f.write(FLOOR_PAGE)
        for device in DEVICES:
            for _ in range(rounds):   # side by side, round after round
                for name in sites:
                    want = floor_server is None and name == "demo"
                    figures, jpeg = ours(servers[name].url, device, want)
                    results.setdefault((device, name), []).append(figures)
                    if jpeg:
                        with open(os.path.join(work, "floor.jpg"), "wb") as f:
                            f.write(base64.b64decode(jpeg.split(",", 1)[1]))
                        floor_server = web_test.Server(work)
                results.setdefault((device, "floor"), []).append(floor(floor_server.url, device))
    finally:
        for server in [*servers.values(), floor_server]:
            if server:
                server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    def median(device, name, key):
        return statistics.median(r[key] for r in results[(device, name)])

    data_bytes = {name: folder_bytes(os.path.join(site, "data")) for name, site in sites.items()}
    print(f"link: 20 Mbit/s down, 5 up, 40 ms round trip; {rounds} rounds; medians")
    for device in DEVICES:
        print(f"-- {device}")
        for name in ("demo", "party", "floor"):
            print(f"{name:<6} first frame {median(device, name, 'first'):6.0f} ms   "
                  f"bytes before it {median(device, name, 'bytes') / 1e6:6.3f} MB")
        d, p, fl = (median(device, n, "first") for n in ("demo", "party", "floor"))
        db, pb = median(device, "demo", "bytes"), median(device, "party", "bytes")
        print(f"first frame: party/demo {p / d:.2f}x, demo/floor {d / fl:.2f}x (goal: within 1500 ms)")
        print(f"bytes before it: party/demo {pb / db:.3f}x (goal: within 5%, at most 2 MB)")
        for name in ("demo", "party"):
            steps = [s for r in results[(device, name)] for s in r["steps"]]
            walked = median(device, name, "walked")
            print(f"{name:<6} gallery key to picture: median {statistics.median(steps):5.0f} ms, max {max(steps):5.0f} ms "
                  f"(goal under 150 ms); full view enlarged {median(device, name, 'enlarged'):4.0f} ms, "
                  f"large copy {median(device, name, 'copy'):5.0f} ms (goal under 1000 ms)")
            print(f"{name:<6} walking {WALK} pictures fetched {walked / 1e6:.2f} MB of data/'s "
                  f"{data_bytes[name] / 1e6:.1f} MB: {100 * walked / data_bytes[name]:.1f}% (goal for the party under 5%)")
        mp, md = median(device, "party", "memory"), median(device, "demo", "memory")
        print(f"JS heap + WebAssembly memory: party {mp / 1e6:.1f} MB, demo {md / 1e6:.1f} MB, "
              f"{mp / md:.2f}x (goal within 1.5x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

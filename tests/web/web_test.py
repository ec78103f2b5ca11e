#!/usr/bin/env python3
"""The web build in headless Chromium: the page is served from localhost, the question is
answered with a key, every section is walked with key presses and each frame in the canvas
is compared with the headless console's frame for the same keys; the music must come out
of Web Audio; Escape must end on the closing screen that starts again. The address names
the place: opened at one, the page starts there, and Back and Forward step through the
places. The site is split
as qv-site lays it out: the gallery's pictures come from data/ when they are about to be
shown (nothing before the first frame, only names data/ holds), on the preview's server, on
a plain host that ignores Range requests and compresses nothing, on one that unpacks .gz
files itself, on one that fails each first request for a file of data/, and with data/ emptied (the gallery shows what the program shows for missing
pictures and goes on). Then the page's errors: no archive, a damaged archive, a browser
without WebAssembly.

Usage: web_test.py SITE HEADLESS_RUN [--screenshot PNG] [--keep DIR]
  SITE: build/web as qv-site lays it out (index.html, the program gzipped, data.tvx, data/)
  HEADLESS_RUN: tests/app's headless_run, which writes the reference frames."""
import argparse
import re
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import BOUND, Browser, BrowserError, find_chromium  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The walk: every section, its steps both ways, the help screen, then Escape. Codes as
# display.h gives them, beside the key the browser presses.
WALK = [("Enter", 13), ("ArrowRight", 39), ("ArrowRight", 39), ("ArrowLeft", 37),
        ("ArrowUp", 38), ("ArrowRight", 39), ("ArrowLeft", 37),
        ("ArrowUp", 38), ("ArrowRight", 39), ("ArrowRight", 39), ("ArrowLeft", 37),
        ("ArrowDown", 40), ("ArrowDown", 40), ("ArrowDown", 40), ("ArrowDown", 40),
        ("F1", 112), ("a", 65), ("Escape", 27)]

QUESTION = "Do you want to run in fullscreen? (800x600)"


def menu_buttons():
    """The menu buttons' top-left corners by name, read from the program's layout."""
    with open(os.path.join(ROOT, "app", "layout.h")) as f:
        text = f.read()
    return {m[1]: (int(m[2]), int(m[3])) for m in re.finditer(r'\{"(\w+)-normal\.tga", "[^"]*", (\d+), (\d+)\}', text)}


# The walk without a keyboard, in the window: (how, frame points, the headless console's
# key for it). A click or tap is KeyPointer at its point ("X,Y"); a swipe is Left or Right.
def pointer_walk():
    b = menu_buttons()
    on = lambda name: (b[name][0] + 10, b[name][1] + 8)  # noqa: E731  inside the button
    return [("click", [on("results")]), ("click", [(600, 400)]), ("click", [(200, 400)]),
            ("drag", [(500, 350), (380, 350)], 39), ("tap", [on("report")]),
            ("swipe", [(300, 380), (460, 390)], 37), ("tap", [on("credits")]), ("click", [(100, 50)]),
            ("key F1", [], 112), ("tap", [(400, 420)]), ("click", [on("pictures")]), ("tap", [(650, 300)])]


def pointer_codes(walk):
    return [step[2] if len(step) > 2 else "%d,%d" % step[1][0] for step in walk]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


class Server:
    """web/serve.py serving a folder on a free localhost port, in a process of its own so
    that this driver's polling never slows the serving down; or another server script given
    with its arguments (tests/web/plain_host.py)."""

    def __init__(self, folder, script=None, *options):
        script = script or os.path.join(ROOT, "web", "serve.py")
        arguments = [folder, *options] if options or script.endswith("plain_host.py") else [folder, "0"]
        self.process = subprocess.Popen([sys.executable, script, *arguments], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"http://localhost:(\d+)/", line)
        if not found:
            self.process.kill()
            raise RuntimeError(f"web/serve.py did not start: {line!r}")
        self.url = f"http://127.0.0.1:{found[1]}/"

    def shutdown(self):
        self.process.terminate()
        self.process.wait()


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    return width, height, parts[3]


def program_files(site):
    """The page and the program's files of a site (their names carry a hash of their content)."""
    return [f for f in os.listdir(site) if f == "index.html" or re.fullmatch(r"quorvia99\.[0-9a-f]+\.(js|wasm)\.gz", f)]


def copy_site(site, folder, data=True):
    """The page and the program of a site in a new folder, with its data.tvx and data/ unless told otherwise."""
    os.makedirs(folder)
    for f in program_files(site):
        shutil.copy(os.path.join(site, f), folder)
    if data:
        shutil.copy(os.path.join(site, "data.tvx"), folder)
        shutil.copytree(os.path.join(site, "data"), os.path.join(folder, "data"))
    return folder


def reference_frames(headless_run, archive, codes, work, name, answer="yes", screen=None, kind="frame", output=None,
                     lines=True, address=None):
    """The headless console's frames (or, with kind "screen", its screens at the given size) for
    the same answer and keys, from a copy of the archive and the data/ folder beside it (the
    program loads from there what the archive leaves out, as the page fetches it); with output,
    the frames as shown at that size, with the lines over them unless told otherwise; with
    address, the run opened there as the page is at its fragment."""
    run_dir = os.path.join(work, "headless-" + name)
    os.makedirs(run_dir)
    shutil.copy(archive, os.path.join(run_dir, "data.tvx"))
    beside = os.path.join(os.path.dirname(archive), "data")
    if os.path.isdir(beside):
        os.symlink(os.path.abspath(beside), os.path.join(run_dir, "data"))
    env = {**os.environ, "SDL_AUDIODRIVER": "dummy"}
    if screen:
        env["QV_SCREEN"] = "%dx%d" % screen
    if output:
        env["QV_OUTPUT"] = "%dx%d" % output
    if not lines:
        env["QV_NO_FRAME_TEXT"] = "1"
    if address is not None:
        env["QV_ADDRESS"] = address
    subprocess.run([os.path.abspath(headless_run), run_dir, answer, *map(str, codes)], cwd=run_dir, check=True,
                   env=env, stdout=subprocess.DEVNULL)
    # By number: past frame99 the names grow a digit, and in the order of text frame100
    # would come before frame11.
    frames = sorted((n for n in os.listdir(run_dir) if n.startswith(kind) and n.endswith(".ppm")),
                    key=lambda n: int(n[len(kind):-len(".ppm")]))
    return [read_ppm(os.path.join(run_dir, n)) for n in frames]


CANVAS_PIXELS = """(() => {
  const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let s = '';
  for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
  return [c.width, c.height, btoa(s)];
})()"""


def compare_canvas(browser, expected, label, keep):
    width, height, rgb = expected
    got_w, got_h, data = browser.evaluate(CANVAS_PIXELS)
    if not check((got_w, got_h) == (width, height), f"{label}: canvas is {got_w}x{got_h}, not {width}x{height}"):
        return
    rgba = base64.b64decode(data)
    got_rgb = bytearray(len(rgb))
    got_rgb[0::3] = rgba[0::4]
    got_rgb[1::3] = rgba[1::4]
    got_rgb[2::3] = rgba[2::4]
    if got_rgb == rgb:
        return
    differing = sum(1 for i in range(0, len(rgb), 3) if got_rgb[i:i + 3] != rgb[i:i + 3])
    check(False, f"{label}: {differing} of {width * height} pixels differ from the headless console's frame")
    if keep:
        with open(os.path.join(keep, label.replace(" ", "_") + ".ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(got_rgb))


# Waits (at most BOUND seconds) for SDL's audio node, its AudioContext running and a level
# of the music through an analyser on the node; says which of them it had.
AUDIO_LEVEL = """(async () => {
  const deadline = performance.now() + %d;
  const tick = () => new Promise((r) => setTimeout(r, 20));
  const node = () => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audio && Module.SDL2.audio.scriptProcessorNode;
  while (!node() && performance.now() < deadline) await tick();
  if (!node()) return {state: 'no audio node'};
  const sdl = Module.SDL2;
  const context = sdl.audioContext;
  while (context.state !== 'running' && performance.now() < deadline) await tick();
  const analyser = context.createAnalyser();
  analyser.fftSize = 2048;
  sdl.audio.scriptProcessorNode.connect(analyser);
  const buffer = new Float32Array(analyser.fftSize);
  let peak = 0;
  while (peak < 0.01 && performance.now() < deadline) {
    await tick();
    analyser.getFloatTimeDomainData(buffer);
    for (const v of buffer) peak = Math.max(peak, Math.abs(v));
  }
  sdl.audio.scriptProcessorNode.disconnect(analyser);
  return {state: context.state, peak};
})()""" % (BOUND * 1000)

STATS = "window.quorviaStats"
# The program has taken every key, click and gesture given to it and waits for the next:
# what they drew is on the page.
SETTLED = "(keyWaiter !== null && keyQueue.length === 0)"
# Resolves after the page's next paint.
NEXT_PAINT = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))"
BOX = "(() => { const b = document.getElementById('box'); return b.hidden ? null : " \
      "[b.className, document.getElementById('box-caption').textContent, " \
      "document.getElementById('box-text').textContent]; })()"


def eventually(browser, expression, bound=BOUND):
    """Whether the expression becomes truthy in the page within the bound."""
    try:
        return bool(browser.wait_for(expression, timeout=bound))
    except BrowserError:
        return False


def walk(browser, url, frames, keep, screenshot):
    """The whole report with keys; returns the figures measured in the page."""
    browser.open(url)
    box = browser.wait_for(BOX, what="the question")
    check(box[0].endswith("question") and box[2] == QUESTION, f"the question in the page: {box}")
    browser.press("Enter")
    browser.wait_for(f"{STATS}.firstFrame != null && {STATS}.frames >= 2", what="the first frame")
    check(eventually(browser, "document.fullscreenElement != null"),
          f"Yes asks for full screen (waited {BOUND:.0f} s for the page to be in full screen)")

    audio = browser.evaluate(AUDIO_LEVEL, await_promise=True)
    check(audio.get("state") == "running", f"the AudioContext runs (waited {BOUND:.0f} s for it): {audio}")
    check(audio.get("peak", 0) >= 0.01, f"the music is heard through the analyser (waited {BOUND:.0f} s): {audio}")

    check(len(frames) == len(WALK) + 1, f"the headless console gave {len(frames)} frames for {len(WALK)} keys")
    compare_canvas(browser, frames[1], "first frame", keep)
    for step, (key, _) in enumerate(WALK[:-1], start=1):
        browser.press(key)
        browser.wait_for(f"{STATS}.frames >= {step + 2}", what=f"the frame after {key} (key {step})")
        if step + 1 < len(frames):
            compare_canvas(browser, frames[step + 1], f"after key {step} {key}", keep)
    if screenshot:
        browser.evaluate("document.fullscreenElement && document.exitFullscreen()")
        browser.wait_for("document.fullscreenElement == null", what="the page out of full screen (screenshot)")
        browser.evaluate(NEXT_PAINT, await_promise=True)
        browser.screenshot(screenshot)
    figures = browser.evaluate(STATS)
    browser.press("Escape")
    browser.wait_for(f"{STATS}.ended", what="the end of the run")
    box = browser.wait_for(BOX, what="the closing screen")
    check(box[0].endswith("end") and box[2] == "The report has ended.", f"the closing screen: {box}")
    # Start again reloads the page: the question must come from the new one, not be the
    # old page's figures read before the reload.
    browser.evaluate("window.qvBeforeRestart = true")
    browser.press("Enter")
    box = browser.wait_for(f"!window.qvBeforeRestart && {STATS}.questionShown != null && {BOX}",
                           what="the question after starting again")
    check(box[2] == QUESTION, f"starting again asks the question again: {box}")
    return figures


CANVAS_BOX = "(() => { const r = document.getElementById('screen').getBoundingClientRect(); " \
             "return [r.left, r.top, r.width / 800, r.height / 600]; })()"


def pointer_run(browser, url, frames, keep):
    """The report answered No (a window) and walked with clicks, taps and swipes."""
    walk = pointer_walk()
    browser.open(url)
    browser.wait_for(BOX, what="the question (pointer walk)")
    browser.press("n")
    browser.wait_for(f"{STATS}.firstFrame != null && {STATS}.frames >= 2", what="the first frame (pointer walk)")
    check(not browser.evaluate("document.fullscreenElement != null"), "No keeps the report in the page")
    left, top, sx, sy = browser.evaluate(CANVAS_BOX)
    at = lambda p: (left + (p[0] + 0.5) * sx, top + (p[1] + 0.5) * sy)  # noqa: E731
    # The loading screen, the first frame, and one for each step (the keys run out without Escape).
    check(len(frames) == len(walk) + 2, f"the headless console gave {len(frames)} frames for {len(walk)} pointer steps")
    for step, (how, points, *_) in enumerate(walk, start=1):
        if how == "click":
            browser.click(*at(points[0]))
        elif how == "tap":
            browser.touch(*at(points[0]))
        elif how == "drag":
            browser.drag(*at(points[0]), *at(points[1]))
        elif how == "swipe":
            browser.touch(*at(points[0]), *at(points[1]))
        else:
            browser.press(how.split()[1])
        browser.wait_for(f"{STATS}.frames >= {step + 2}", what=f"the frame after the {how} (pointer step {step})")
        if step + 1 < len(frames):
            compare_canvas(browser, frames[step + 1], f"after pointer step {step} {how}", keep)
    browser.press("Escape")
    browser.wait_for(f"{STATS}.ended", what="the end of the pointer walk")


# The viewer modes at a device pixel ratio of 1.5: the screen is the page's 1024x768 CSS
# pixels at 1536x1152 device pixels. Keys and what the headless console gets for them.
VIEWER_RATIO = 1.5
VIEWER_SCREEN = (1536, 1152)
VIEWER_KEYS = [("Enter", 13), ("ArrowUp", 38), ("ArrowUp", 38), ("Enter", 13), ("1", 49), ("0", 48), ("+", 43),
               ("0", 48), ("Tab", 9), ("Escape", 27), ("Escape", 27)]


def screen_matches(browser, expected):
    width, height, rgb = expected
    got_w, got_h, data = browser.evaluate(CANVAS_PIXELS)
    if (got_w, got_h) != (width, height):
        return False
    rgba = base64.b64decode(data)
    return rgba[0::4] == rgb[0::3] and rgba[1::4] == rgb[1::3] and rgba[2::4] == rgb[2::3]


def wait_for_screen(browser, expected, what, keep):
    """Waits (at most BOUND seconds) for the canvas to show the expected screen, then
    compares it: a difference left is reported with its count of pixels."""
    end = time.monotonic() + BOUND
    while not screen_matches(browser, expected):
        if time.monotonic() > end:
            compare_canvas(browser, expected, f"{what} (waited {BOUND:.0f} s for it)", keep)
            return
        time.sleep(0.05)


def viewer_run(browser, url, screens, frames, keep):
    """The full view and the overview on a high-density screen: the canvas at the device's
    pixels, drawn as the headless console draws them; the wheel, a pinch and a drag zoom and
    pan, 0 fits again; a swipe down goes back to the overview's full view, and Escape then to
    the gallery."""
    # The device's metrics from before the page loads: set later, they would come to the
    # program as a resize in the middle of its keys.
    browser.open(url, metrics={"width": 1024, "height": 768, "deviceScaleFactor": VIEWER_RATIO, "mobile": False},
                 touch_points=2)
    browser.wait_for(BOX, what="the question (viewer)")
    browser.press("n")
    browser.wait_for(f"{STATS}.firstFrame != null && {STATS}.frames >= 2", what="the first frame (viewer)")
    for key, _ in VIEWER_KEYS[:3]:
        browser.press(key)
    browser.wait_for(f"{STATS}.frames >= 5 && {SETTLED}", what="the gallery, its keys all taken")
    # The large copy is fetched from data/ when the full view opens: the gallery's picture is
    # shown enlarged at once, then the large copy when it has come.
    fetched = browser.evaluate(f"{STATS}.fetches.length")
    browser.press(VIEWER_KEYS[3][0])
    browser.wait_for(f"{STATS}.screens >= 1", what="the full view")
    size = browser.evaluate("[document.getElementById('screen').width, document.getElementById('screen').height]")
    check(tuple(size) == VIEWER_SCREEN, f"the full view's canvas is {size}, not the device's {VIEWER_SCREEN}")
    wait_for_screen(browser, screens[0], "full view at the device's pixels", keep)
    opened = browser.evaluate(f"[{STATS}.screens, {STATS}.fetches.slice({fetched}).map((f) => f.name)]")
    large = [n for n in opened[1] if n.startswith("full-")]
    check(large and opened[0] == 2, f"the full view: the enlarged picture, then the large copy fetched for it "
                                    f"({opened[0]} screens, fetched {opened[1]})")

    def screen_after(key, what):
        before = browser.evaluate(f"{STATS}.screens")
        browser.press(key)
        browser.wait_for(f"{STATS}.screens > {before} && {SETTLED}", what=what)

    screen_after("1", "100%")
    compare_canvas(browser, screens[1], "full view at 100%", keep)
    screen_after("0", "the fit")
    screen_after("+", "zoomed in")
    compare_canvas(browser, screens[3], "full view zoomed in with +", keep)
    # A drag pans the zoomed picture; a pinch and the wheel zoom; 0 fits again.
    # Each gesture is given whole and taken whole by the program before the next one.
    browser.wait_for(SETTLED, what="the program waiting for input, zoomed in")
    for gesture, act in (("drag", lambda: browser.drag(500, 400, 380, 330)),
                         ("pinch", lambda: browser.pinch(512, 384, 100, 220)),
                         ("wheel", lambda: browser.wheel(300, 300, -120))):
        before = browser.evaluate(f"{STATS}.screens")
        shown = browser.evaluate(CANVAS_PIXELS)
        act()
        browser.wait_for(f"{STATS}.screens > {before} && {SETTLED}",
                         what=f"the screen after a {gesture}, every part of it taken")
        check(not screen_matches(browser, screens[3]) or gesture != "drag", f"the {gesture} changed the screen")
        check(browser.evaluate(CANVAS_PIXELS) != shown, f"the {gesture} changed the screen from the one before it")
    browser.press("0")
    wait_for_screen(browser, screens[0], "0 fits again after the gestures", keep)
    # The overview: its thumbnails made between keys until the grid is whole.
    browser.press("Tab")
    wait_for_screen(browser, screens[-2], "the overview, every thumbnail made", keep)
    # A finger drawn down leaves the overview as Escape does: back to the full view.
    browser.wait_for(SETTLED, what="the program waiting for input, in the overview")
    check(browser.evaluate(HASH) == "#gallery/1/full/overview", f"the overview's address: {browser.evaluate(HASH)!r}")
    entries = browser.call("Page.getNavigationHistory")
    browser.touch(512, 250, 520, 450)
    wait_for_screen(browser, screens[-1], "a swipe down: back to the full view", keep)
    # The swipe down is a step back in the history: the overview's entry is left, none added.
    browser.wait_for(f"{HASH} === '#gallery/1/full'", what="the full view's address after the swipe down")
    after = browser.call("Page.getNavigationHistory")
    check(after["currentIndex"] == entries["currentIndex"] - 1 and len(after["entries"]) == len(entries["entries"]),
          f"the swipe down stepped back in the history: at {after['currentIndex']} of {len(after['entries'])}, "
          f"from {entries['currentIndex']} of {len(entries['entries'])}")
    frames_before = browser.evaluate(f"{STATS}.frames")
    browser.press("Escape")
    browser.wait_for(f"{STATS}.frames > {frames_before}", what="the gallery again")
    browser.wait_for(f"{HASH} === '#gallery/1'", what="the gallery's address after Escape")
    compare_canvas(browser, frames[-1], "Escape: back to the gallery, in the 800x600 frame", keep)
    check(not browser.evaluate(f"{STATS}.ended"), "Escape in the full view does not end the report")
    browser.call("Emulation.clearDeviceMetricsOverride")


# The page opened at an address: from the report's third page, Up to the results, Up to the
# gallery, two pictures on, the full view and Escape, at one device pixel per CSS pixel.
HASH = "location.hash"
HISTORY_ADDRESS = "report/3"
HISTORY_SCREEN = (1024, 768)
HISTORY_KEYS = [("ArrowUp", 38), ("ArrowUp", 38), ("ArrowRight", 39), ("ArrowRight", 39), ("Enter", 13),
                ("Escape", 27)]
HISTORY_NOWHERE = "gallery/9999"


def wait_for_address(browser, address, what):
    browser.wait_for(f"{HASH} === {('#' + address if address else '')!r} && {SETTLED}",
                     what=f"{what}: the address {address!r} with every key taken")


# From the start: the report, the gallery, then pictures as fast as keys come.
FAST_STEPS = [("Enter", 13), ("ArrowUp", 38), ("ArrowUp", 38)] + [("ArrowRight", 39)] * 250


def history_run(browser, url, frames, screens, nowhere, fast, fast_address, keep):
    """The address names the place: a page opened (or reloaded) at #report/3 starts there after
    the question; each move shows in the address; Back closes the full view and Forward opens it
    again; Escape closes it by going back over its entry; Back after the picture steps leaves the
    gallery; an address that names nothing opens the start; pictures stepped faster than a
    browser lets a page change its history still end in the address."""
    metrics = {"width": HISTORY_SCREEN[0], "height": HISTORY_SCREEN[1], "deviceScaleFactor": 1, "mobile": False}
    browser.open(url + "#" + HISTORY_ADDRESS, metrics=metrics)
    browser.wait_for(BOX, what="the question (history)")
    browser.press("n")
    wait_for_screen(browser, frames[1], "opened at #report/3: the report's third page", keep)
    wait_for_address(browser, HISTORY_ADDRESS, "opened at it")
    for key, _ in HISTORY_KEYS[:4]:
        browser.press(key)
    wait_for_address(browser, "gallery/3", "two pictures on in the gallery")
    wait_for_screen(browser, frames[5], "the gallery's third picture", keep)
    browser.press("Enter")
    wait_for_address(browser, "gallery/3/full", "the full view")
    wait_for_screen(browser, screens[0], "the full view", keep)
    opened = browser.call("Page.getNavigationHistory")
    browser.history_step(-1)
    wait_for_address(browser, "gallery/3", "Back in the full view")
    wait_for_screen(browser, frames[6], "Back closes the full view", keep)
    browser.history_step(1)
    wait_for_address(browser, "gallery/3/full", "Forward after closing it")
    wait_for_screen(browser, screens[0], "Forward opens the full view again", keep)
    browser.press("Escape")
    wait_for_address(browser, "gallery/3", "Escape in the full view")
    wait_for_screen(browser, frames[6], "Escape closes the full view", keep)
    closed = browser.call("Page.getNavigationHistory")
    check(closed["currentIndex"] == opened["currentIndex"] - 1 and len(closed["entries"]) == len(opened["entries"]),
          f"Escape went back over the full view's entry: at {closed['currentIndex']} of {len(closed['entries'])}, "
          f"the full view at {opened['currentIndex']} of {len(opened['entries'])}")
    browser.history_step(-1)
    wait_for_address(browser, "results/1", "Back after two picture steps")
    wait_for_screen(browser, frames[2], "Back leaves the gallery for the results, not the picture before", keep)
    browser.history_step(-1)
    wait_for_address(browser, HISTORY_ADDRESS, "Back again")
    wait_for_screen(browser, frames[1], "Back again: the report's third page", keep)
    # A reload starts again where the address says, after the question.
    browser.evaluate("window.qvBeforeReload = true")
    browser.evaluate("location.reload()")
    browser.wait_for(f"!window.qvBeforeReload && {BOX}", what="the question after the reload")
    browser.press("n")
    wait_for_screen(browser, frames[1], "reloaded at #report/3", keep)
    # An address past the last picture opens the start, and says so.
    browser.open(url + "#" + HISTORY_NOWHERE, metrics=metrics)
    browser.wait_for(BOX, what="the question (an address of no place)")
    browser.press("n")
    wait_for_screen(browser, nowhere[1], "an address of no place: the start", keep)
    wait_for_address(browser, "", "an address of no place")
    check(not browser.evaluate(f"{STATS}.ended") and not browser.evaluate(f"{STATS}.errors.length"),
          "an address of no place neither ends the report nor shows an error")
    # Pictures stepped as fast as keys come, more than a browser lets a page change its
    # history in a few seconds: the address still comes to the last picture, the report goes on.
    for key, _ in FAST_STEPS:
        browser.press(key)
    wait_for_address(browser, fast_address, f"{len(FAST_STEPS)} keys at once")
    wait_for_screen(browser, fast[-1], f"the picture after {len(FAST_STEPS)} keys at once", keep)
    check(not browser.evaluate(f"{STATS}.ended") and not browser.evaluate(f"{STATS}.errors.length"),
          "fast picture steps neither end the report nor show an error")
    browser.call("Emulation.clearDeviceMetricsOverride")


CAPTION_RATIO = 2
CAPTION_OUTPUT = (1600, 1200)   # the 800x600 frame at twice its size, at two device pixels per CSS pixel
FRAME_TEXT_ALPHA = """(() => {
  const c = document.getElementById('frame-text');
  if (c.hidden || !c.width) return [0, 0, []];
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let box = [c.width, c.height, 0, 0], count = 0;
  for (let y = 0; y < c.height; y++)
    for (let x = 0; x < c.width; x++)
      if (d[(y * c.width + x) * 4 + 3]) {
        count++;
        box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + 1), Math.max(box[3], y + 1)];
      }
  return [c.width, c.height, [count, ...box]];
})()"""


def listed_site(site, tvx, work):
    """The demo site with a picture list of two of its pictures, with captions."""
    folder = copy_site(site, os.path.join(work, "listed"))
    with open(os.path.join(work, "pictures.lst"), "w") as f:
        f.write("quorvia99 picture list 1\n1\tarrival-at-the-hall.jpg\t\t2026-03-01 20:15:00\t\tThe hall\n"
                "1\tqueue-at-the-entrance.jpg\t\t\t\tThe queue\n")
    subprocess.run([tvx, "--quiet", "add", os.path.join(folder, "data.tvx"), os.path.join(work, "pictures.lst")],
                   check=True, cwd=work)
    return folder


def caption_run(browser, url, expected):
    """A listed gallery on a high-density screen: the caption line lies over the 800x600 frame
    in a layer at the device's pixels, with the ink the headless console composes at that size
    (not the frame's pixels enlarged); the full view hides it."""
    browser.open(url, metrics={"width": 1024, "height": 768, "deviceScaleFactor": CAPTION_RATIO, "mobile": False})
    browser.wait_for(BOX, what="the question (caption)")
    browser.press("n")
    browser.wait_for(f"{STATS}.firstFrame != null && {STATS}.frames >= 2", what="the first frame (caption)")
    for key in ("Enter", "ArrowUp", "ArrowUp"):
        browser.press(key)
    # The caption layer is drawn with the frame, and again when the frame's box changes
    # size: read once the program has taken every key and resize.
    browser.wait_for(f"{STATS}.frames >= 5 && {SETTLED}", what="the listed gallery, its keys all taken")
    width, height, ink = browser.evaluate(FRAME_TEXT_ALPHA)
    check((width, height) == CAPTION_OUTPUT, f"the caption layer is {width}x{height}, not {CAPTION_OUTPUT}")
    # The ink expected: where the composed output with the line differs from the frame alone.
    w, h, with_line = expected[-1]
    _, _, bare = expected[0]
    count, box = 0, [w, h, 0, 0]
    for i in range(0, len(with_line), 3):
        if with_line[i:i + 3] != bare[i:i + 3]:
            x, y = (i // 3) % w, (i // 3) // w
            count += 1
            box = [min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1)]
    check(ink and abs(ink[0] - count) <= count // 10, f"the caption's ink: {ink[:1]} pixels, expected about {count}")
    check(ink and all(abs(a - b) <= 3 for a, b in zip(ink[1:], box)), f"the caption's place: {ink[1:]}, not {box}")
    browser.press("Enter")
    browser.wait_for(f"{STATS}.screens >= 1", what="the full view (caption)")
    check(browser.evaluate("document.getElementById('frame-text').hidden"), "the full view hides the caption layer")
    browser.call("Emulation.clearDeviceMetricsOverride")


# The gallery, then two steps onto pictures the small archive leaves in data/.
GALLERY_KEYS = [("Enter", 13), ("ArrowUp", 38), ("ArrowUp", 38), ("ArrowRight", 39), ("ArrowRight", 39)]


def gallery_walk(browser, url, frames, label, keep):
    """The gallery walked with keys on a site: each frame as the headless console draws it
    from the same data.tvx and data/, and each key answered (no wait left hanging)."""
    browser.open(url)
    browser.wait_for(BOX, what=f"{label}: the question")
    browser.press("n")
    browser.wait_for(f"{STATS}.firstFrame != null && {STATS}.frames >= 2", what=f"{label}: the first frame")
    check(len(frames) == len(GALLERY_KEYS) + 2, f"{label}: the headless console gave {len(frames)} frames")
    compare_canvas(browser, frames[1], f"{label}: first frame", keep)
    check(browser.evaluate("document.getElementById('loading').hidden"),
          f"{label}: the download bar is gone once the program and data.tvx have come")
    for step, (key, _) in enumerate(GALLERY_KEYS, start=1):
        browser.press(key)
        browser.wait_for(f"{STATS}.frames >= {step + 2} && {SETTLED}", what=f"{label}: the frame after {key} (key {step})")
        if step + 1 < len(frames):
            compare_canvas(browser, frames[step + 1], f"{label}: after key {step} {key}", keep)
    figures = browser.evaluate(STATS)
    browser.press("Escape")
    browser.wait_for(f"{STATS}.ended", what=f"{label}: the end of the run")
    return figures


def split_site_checks(site, figures):
    """What the walks fetched from data/: nothing before the first frame, only files of data/,
    and the gallery's pictures the walk showed."""
    beside = set(os.listdir(os.path.join(site, "data")))
    fetches = figures["fetches"]
    check(fetches, "the gallery fetched pictures from data/")
    early = [f["name"] for f in fetches if f["start"] < figures["firstFrame"]]
    check(not early, f"nothing is fetched from data/ before the first frame: {early}")
    stray = [f["name"] for f in fetches if f["name"] not in beside]
    check(not stray, f"only files of data/ are asked for: {stray}")
    check(figures["dataBytes"] == os.path.getsize(os.path.join(site, "data.tvx")),
          f"the page downloads the small data.tvx whole: {figures['dataBytes']} bytes")


def error_page(browser, url, answer_key, label, before=None):
    browser.open("about:blank")
    if before:
        browser.call("Page.addScriptToEvaluateOnNewDocument", {"source": before})
    browser.call("Page.navigate", {"url": url})
    if answer_key:
        browser.wait_for(BOX, what=f"{label}: the question")
        browser.press(answer_key)
    box = browser.wait_for(f"(() => {{ const b = {BOX}; return b && b[0].endsWith('error') && b; }})()",
                           what=f"{label}: an error in the page")
    check(browser.evaluate(f"{STATS}.firstFrame") is None or label == "damaged archive",
          f"{label}: no frame before the error")
    return box[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("headless_run")
    parser.add_argument("--screenshot")
    parser.add_argument("--keep")
    args = parser.parse_args()
    if not find_chromium():
        print("no chromium: skipped")
        return 77

    work = tempfile.mkdtemp(prefix="qv-web-test-")
    try:
        frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"),
                                  [code for _, code in WALK], work, "keys")
        pointer_frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"),
                                          pointer_codes(pointer_walk()), work, "pointer")
        viewer_codes = [code for _, code in VIEWER_KEYS]
        viewer_screens = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"), viewer_codes,
                                          work, "viewer-screens", "no", VIEWER_SCREEN, "screen")
        viewer_frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"), viewer_codes,
                                         work, "viewer-frames", "no", VIEWER_SCREEN, "frame")
        history_codes = [code for _, code in HISTORY_KEYS]
        history_frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"), history_codes,
                                          work, "history-frames", "no", HISTORY_SCREEN, "frame",
                                          address=HISTORY_ADDRESS)
        history_screens = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"), history_codes,
                                           work, "history-screens", "no", HISTORY_SCREEN, "screen",
                                           address=HISTORY_ADDRESS)
        nowhere_frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"), [], work,
                                          "history-nowhere", "no", address=HISTORY_NOWHERE)
        fast_frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"),
                                       [code for _, code in FAST_STEPS], work, "history-fast", "no")
        with open(os.path.join(work, "headless-history-fast", "places.txt")) as f:
            fast_address = f.read().splitlines()[-1]
        listed = listed_site(args.site, os.path.join(os.path.dirname(os.path.abspath(args.headless_run)),
                                                     "..", "..", "tools", "tvx", "tvx"), work)
        # The listed gallery as shown at twice the frame's size, with its caption line and
        # without it: the two differ where the line's ink is.
        caption_frames = reference_frames(args.headless_run, os.path.join(listed, "data.tvx"), [13, 38, 38],
                                          work, "caption", "no", output=CAPTION_OUTPUT)
        caption_bare = reference_frames(args.headless_run, os.path.join(listed, "data.tvx"), [13, 38, 38],
                                        work, "caption-bare", "no", output=CAPTION_OUTPUT, lines=False)
        gallery_codes = [code for _, code in GALLERY_KEYS]
        gallery_frames = reference_frames(args.headless_run, os.path.join(args.site, "data.tvx"), gallery_codes,
                                          work, "gallery", "no")
        # The site with the pictures of data/ gone: the gallery draws what the program draws
        # for a missing picture, and goes on.
        bare = copy_site(args.site, os.path.join(work, "bare"))
        for name in os.listdir(os.path.join(bare, "data")):
            os.remove(os.path.join(bare, "data", name))
        bare_frames = reference_frames(args.headless_run, os.path.join(bare, "data.tvx"), gallery_codes, work,
                                       "bare", "no")
        check(bare_frames[-1] != gallery_frames[-1], "the missing pictures change what the gallery shows")
        # The same page and program beside no archive, and beside a damaged one.
        sites = {}
        for name in ("missing", "damaged"):
            sites[name] = copy_site(args.site, os.path.join(work, name), data=False)
        with open(os.path.join(args.site, "data.tvx"), "rb") as f:
            archive = bytearray(f.read())
        with open(os.path.join(sites["damaged"], "data.tvx"), "wb") as f:
            f.write(bytes(archive[:64]) + bytes(len(archive) - 64))   # the header kept, everything else zero

        listed_server = Server(listed)
        plain = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_host.py")
        extra = {"plain": Server(args.site, plain), "unpacking": Server(args.site, plain, "--unpacks-gz"),
                 "failing": Server(args.site, plain, "--fails-first"), "bare": Server(bare)}
        servers = [Server(args.site), Server(sites["missing"]), Server(sites["damaged"]), listed_server,
                   *extra.values()]
        url, missing_url, damaged_url = (server.url for server in servers[:3])
        browser = Browser()
        try:
            figures = walk(browser, url, frames, args.keep, args.screenshot)
            pointer_run(browser, url, pointer_frames, args.keep)
            viewer_run(browser, url, viewer_screens, viewer_frames, args.keep)
            history_run(browser, url, history_frames, history_screens, nowhere_frames, fast_frames, fast_address,
                        args.keep)
            caption_run(browser, listed_server.url, [caption_bare[-1], caption_frames[-1]])
            split_site_checks(args.site, gallery_walk(browser, url, gallery_frames, "split site", args.keep))
            # A host that answers Range requests with the whole file and compresses nothing,
            # and one that unpacks the .gz files itself.
            gallery_walk(browser, extra["plain"].url, gallery_frames, "plain host", args.keep)
            gallery_walk(browser, extra["unpacking"].url, gallery_frames, "host unpacking .gz", args.keep)
            # A failed request is not remembered: the picture is asked for again and shown.
            gallery_walk(browser, extra["failing"].url, gallery_frames, "host failing first", args.keep)
            figures_bare = gallery_walk(browser, extra["bare"].url, bare_frames, "data/ emptied", args.keep)
            missing = [f["name"] for f in figures_bare["fetches"] if f["bytes"] == 0]
            check(missing, "data/ emptied: the gallery asked for its pictures and was told they are missing")
            text = error_page(browser, missing_url, "n", "missing archive")
            # As on the desktop: the archive is made anew, empty, and the background is not in it.
            check(text == "error loading logoandbg.tga: not in data.tvx nor data/", f"missing archive: {text!r}")
            text = error_page(browser, damaged_url, "n", "damaged archive")
            check(text.startswith("Error initializing") or text.startswith("error loading"),
                  f"damaged archive: {text!r}")
            text = error_page(browser, url, None, "no WebAssembly", before="delete window.WebAssembly;")
            check("WebAssembly" in text, f"no WebAssembly: {text!r}")
        except BrowserError as e:
            check(False, str(e))
            for line in browser.console_messages()[-20:]:
                print("console:", line)
            figures = None
        finally:
            browser.close()
            for server in servers:
                server.shutdown()

        if figures:
            keys = figures["keyToFrame"]
            waiting = figures["answered"] - figures["questionShown"]
            print(f"page load to first frame: {figures['firstFrame']:.0f} ms "
                  f"({figures['firstFrame'] - waiting:.0f} ms without the {waiting:.0f} ms the question waited)")
            if keys:
                print(f"key press to changed frame: median {statistics.median(keys):.1f} ms, "
                      f"max {max(keys):.1f} ms over {len(keys)} keys")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("web test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

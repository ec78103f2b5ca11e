"""A small DevTools-protocol driver for Debian's headless Chromium, over the browser's
debugging pipe (fd 3 in, fd 4 out, one JSON message per NUL-terminated chunk): start the
browser, open a page, evaluate script in it, press keys, step its history, take screenshots."""
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--remote-debugging-pipe",
]


# How long an answer of the browser, or a state the page is waited for, may take at most:
# generous, for a machine busy with a parallel build.
BOUND = 60.0


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, width=1024, height=768, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="qv-web-browser-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # The browser's ends, moved above 4 so that putting them on 3 and 4 in the child
        # never overwrites one with the other.
        high = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (to_browser_r, from_browser_w)]
        os.close(to_browser_r)
        os.close(from_browser_w)
        to_browser_r, from_browser_w = high

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(
            [find_chromium(), *CHROMIUM_FLAGS, f"--user-data-dir={self.profile}",
             f"--window-size={width},{height}", *extra_flags, "about:blank"],
            pass_fds=(3, 4), preexec_fn=wire,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self.session = None
        self.target = None

    # ---- messages ----

    def _send(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        return self._next_id

    def _receive(self, what):
        while b"\0" not in self._buffer:
            ready, _, _ = select.select([self._from_browser], [], [], 2 * BOUND)
            if not ready:
                raise BrowserError(f"the browser did not answer {what} in {2 * BOUND:.0f} s")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("the browser closed its pipe")
            self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, session="page"):
        """Sends a command (to the page's session unless session=None) and returns its result."""
        sid = self.session if session == "page" else session
        wanted = self._send(method, params, sid)
        while True:
            message = self._receive(method)
            if message.get("id") == wanted:
                if "error" in message:
                    raise BrowserError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self._events.append(message)

    # ---- the page ----

    def open(self, url, metrics=None, touch_points=0, network=None):
        """A new page on url, in place of the last one (closed, so that it takes no time
        from this one); metrics (Emulation.setDeviceMetricsOverride's), touch emulation and
        network conditions (Network.emulateNetworkConditions') hold from before the page loads."""
        if self.target:
            self.call("Target.closeTarget", {"targetId": self.target}, session=None)
        self.target = self.call("Target.createTarget", {"url": "about:blank"}, session=None)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": self.target, "flatten": True},
                                 session=None)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        if metrics:
            self.call("Emulation.setDeviceMetricsOverride", metrics)
        if touch_points:
            self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": touch_points})
        if network:
            self.call("Network.enable")
            self.call("Network.emulateNetworkConditions", network)
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression, await_promise=False):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            raise BrowserError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=BOUND, what=None):
        """Waits until the expression is truthy in the page; returns its value."""
        end = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except BrowserError:
                value = None
            if value:
                return value
            if time.monotonic() > end:
                raise BrowserError(f"waited {timeout:.0f} s for {what or expression}")
            time.sleep(0.01)

    def console_messages(self):
        lines = []
        for event in self._events:
            if event.get("method") == "Runtime.consoleAPICalled":
                args = event["params"].get("args", [])
                lines.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
            elif event.get("method") == "Runtime.exceptionThrown":
                lines.append(str(event["params"]["exceptionDetails"].get("exception", {}).get("description")))
        return lines

    # Key presses as a user's: trusted events that count as the page's user gesture.
    KEYS = {
        "Enter": ("Enter", "Enter", 13, "\r"), "Escape": ("Escape", "Escape", 27, None),
        "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37, None), "ArrowUp": ("ArrowUp", "ArrowUp", 38, None),
        "ArrowRight": ("ArrowRight", "ArrowRight", 39, None), "ArrowDown": ("ArrowDown", "ArrowDown", 40, None),
        "F1": ("F1", "F1", 112, None), "Backspace": ("Backspace", "Backspace", 8, None),
        "Tab": ("Tab", "Tab", 9, None), "Space": (" ", "Space", 32, " "), "0": ("0", "Digit0", 48, "0"),
        "1": ("1", "Digit1", 49, "1"), "+": ("+", "Equal", 187, "+"),
    }

    def press(self, key):
        if key in self.KEYS:
            name, code, vk, text = self.KEYS[key]
        else:  # a letter
            name, code, vk, text = key, "Key" + key.upper(), ord(key.upper()), key
        down = {"type": "keyDown" if text else "rawKeyDown", "key": name, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": name, "code": code,
                                             "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "clickCount": 1})

    def drag(self, x0, y0, x1, y1, steps=5):
        """The left button pressed at (x0, y0), moved to (x1, y1) in steps, released there."""
        self.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x0, "y": y0, "button": "left",
                                               "clickCount": 1})
        for i in range(1, steps + 1):
            self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "button": "left", "buttons": 1,
                                                   "x": x0 + (x1 - x0) * i / steps, "y": y0 + (y1 - y0) * i / steps})
        self.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x1, "y": y1, "button": "left",
                                               "clickCount": 1})

    def touch(self, x0, y0, x1=None, y1=None, steps=5):
        """A finger on the screen at (x0, y0), slid to (x1, y1) if given, then lifted: a tap or a swipe."""
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x0, "y": y0}]})
        if x1 is not None:
            for i in range(1, steps + 1):
                self.call("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [
                    {"x": x0 + (x1 - x0) * i / steps, "y": y0 + (y1 - y0) * i / steps}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def wheel(self, x, y, delta_y):
        self.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": x, "y": y, "deltaX": 0, "deltaY": delta_y})

    def pinch(self, x, y, start, end, steps=5):
        """Two fingers either side of (x, y), start apart, moved to end apart, then lifted."""
        def points(d):
            return [{"x": x - d / 2, "y": y, "id": 1}, {"x": x + d / 2, "y": y, "id": 2}]
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": points(start)})
        for i in range(1, steps + 1):
            self.call("Input.dispatchTouchEvent", {"type": "touchMove",
                                                   "touchPoints": points(start + (end - start) * i / steps)})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def history_step(self, delta):
        """The browser's Back (delta -1) or Forward (1) button: the page's history moves to
        the entry that far from the current one."""
        history = self.call("Page.getNavigationHistory")
        entry = history["entries"][history["currentIndex"] + delta]
        self.call("Page.navigateToHistoryEntry", {"entryId": entry["id"]})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self._send("Browser.close")
            self.process.wait(timeout=BOUND)
        except Exception:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

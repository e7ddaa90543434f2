"""A headless Chromium driven through its DevTools pipe (Python standard
library only), for the tests and benchmarks of the library page: load a
page (scripts on or off), wait for its load event, read its document as the
browser holds it, evaluate an expression, click, drag, turn the wheel and
press keys as a user does, take a screenshot, read its timings and memory.

    with Browser() as b:
        b.load("file:///tmp/page.html")
        html = b.dom()
"""
import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, path=None, scripts=True, size=(1200, 900)):
        self.prof = tempfile.TemporaryDirectory()
        to_b, self.w = os.pipe()
        self.r, from_b = os.pipe()

        def fds():
            # the browser reads commands from 3 and writes answers to 4
            a, b = os.dup(to_b), os.dup(from_b)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(
            [path or chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + self.prof.name, f"--window-size={size[0]},{size[1]}"] +
            ([] if scripts else ["--blink-settings=scriptEnabled=false"]) + ["about:blank"],
            preexec_fn=fds, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_b)
        os.close(from_b)
        self.buf, self.id, self.events = b"", 0, []
        targets = self.call("Target.getTargets")["targetInfos"]
        tid = [t for t in targets if t["type"] == "page"][0]["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": tid, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Performance"):
            self.call(domain + ".enable", session=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.send("Browser.close")
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        os.close(self.w)
        os.close(self.r)
        self.prof.cleanup()

    def send(self, method, params=None, session=False):
        self.id += 1
        m = {"id": self.id, "method": method, "params": params or {}}
        if session:
            m["sessionId"] = self.session
        os.write(self.w, json.dumps(m).encode() + b"\0")
        return self.id

    def recv(self, timeout):
        end = time.monotonic() + timeout
        while b"\0" not in self.buf:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.r], [], [], left)[0]:
                return None
            data = os.read(self.r, 1 << 20)
            if not data:
                return None
            self.buf += data
        m, self.buf = self.buf.split(b"\0", 1)
        return json.loads(m)

    def call(self, method, params=None, session=False, timeout=300):
        i = self.send(method, params, session)
        while True:
            m = self.recv(timeout)
            if m is None:
                raise TimeoutError(method)
            if m.get("id") == i:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            self.events.append(m)

    def wait(self, method, timeout):
        for k, m in enumerate(self.events):
            if m.get("method") == method:
                return self.events.pop(k)
        end = time.monotonic() + timeout
        while True:
            m = self.recv(max(0.0, end - time.monotonic()))
            if m is None or m.get("method") == method:
                return m
            self.events.append(m)

    def load(self, url, timeout=300, settle=0.5):
        """Navigates to url; seconds to its load event (None past timeout),
        then lets it run for settle seconds."""
        t = time.monotonic()
        self.call("Page.navigate", {"url": url}, session=True)
        if self.wait("Page.loadEventFired", timeout) is None:
            return None
        t = time.monotonic() - t
        self.wait("-", settle)
        return t

    def eval(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session=True)
        return r["result"].get("value")

    def mouse(self, kind, x, y, buttons=1, **extra):
        """A mouse event at (x, y) CSS px of the view: kind is mousePressed,
        mouseReleased, mouseMoved or mouseWheel (deltaX, deltaY)."""
        p = {"type": kind, "x": x, "y": y, "button": "left" if buttons else "none", "buttons": buttons}
        if kind in ("mousePressed", "mouseReleased"):
            p["button"], p["clickCount"] = "left", 1
        p.update(extra)
        self.call("Input.dispatchMouseEvent", p, session=True)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y, buttons=0)
        self.mouse("mousePressed", x, y)
        self.mouse("mouseReleased", x, y, buttons=0)

    def drag(self, x, y, dx, dy, steps=5):
        self.mouse("mouseMoved", x, y, buttons=0)
        self.mouse("mousePressed", x, y)
        for k in range(1, steps + 1):
            self.mouse("mouseMoved", x + dx * k / steps, y + dy * k / steps)
        self.mouse("mouseReleased", x + dx, y + dy, buttons=0)

    def wheel(self, x, y, dy):
        self.mouse("mouseWheel", x, y, buttons=0, deltaX=0, deltaY=dy)

    # The keys the tests press: DOM key, code, Windows key code, text.
    KEYS = {"Escape": ("Escape", 27, ""), "Enter": ("Enter", 13, "\r"), "+": ("Equal", 187, "+"),
            "-": ("Minus", 189, "-"), "0": ("Digit0", 48, "0"), "ArrowLeft": ("ArrowLeft", 37, ""),
            "ArrowRight": ("ArrowRight", 39, ""), "ArrowUp": ("ArrowUp", 38, ""), "ArrowDown": ("ArrowDown", 40, ""),
            "Tab": ("Tab", 9, "")}

    def key(self, key):
        """Presses and releases key (a name of KEYS) in the focused element."""
        code, vk, text = self.KEYS[key]
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", down, session=True)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code, "windowsVirtualKeyCode": vk,
                                             "nativeVirtualKeyCode": vk}, session=True)

    def type(self, text):
        """Text typed into the focused element."""
        self.call("Input.insertText", {"text": text}, session=True)

    def screenshot(self, path=None, clip=None):
        """The view (or the rectangle clip of the page: x, y, width,
        height in CSS pixels) as PNG: written to path, or returned."""
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(zip(("x", "y", "width", "height"), clip), scale=1)
        png = base64.b64decode(self.call("Page.captureScreenshot", params, session=True)["data"])
        if path is None:
            return png
        with open(path, "wb") as f:
            f.write(png)
        return None

    def dom(self):
        """The document as the browser holds it (also with scripts off)."""
        root = self.call("DOM.getDocument", {"depth": 0}, session=True)["root"]["nodeId"]
        return self.call("DOM.getOuterHTML", {"nodeId": root}, session=True)["outerHTML"]

    def console(self):
        """The messages of the page's console and log so far."""
        self.wait("-", 0.1)
        out = []
        for m in self.events:
            p = m.get("params", {})
            if m.get("method") == "Log.entryAdded":
                out.append(p["entry"].get("text", ""))
            elif m.get("method") == "Runtime.consoleAPICalled":
                out.append(" ".join(str(a.get("value", a.get("description", ""))) for a in p.get("args", [])))
            elif m.get("method") == "Runtime.exceptionThrown":
                out.append(p["exceptionDetails"].get("text", "exception"))
        return out

    def metrics(self):
        """Timings (ms from the start of navigation: first contentful paint,
        DOMContentLoaded, load), nodes of the document, the renderer's memory
        (bytes resident)."""
        t = json.loads(self.eval(
            "(function(){var n=performance.getEntriesByType('navigation')[0],p={};"
            "performance.getEntriesByType('paint').forEach(function(e){p[e.name]=e.startTime;});"
            "return JSON.stringify({fcp:p['first-contentful-paint'],dcl:n.domContentLoadedEventStart,"
            "load:n.loadEventStart});})()"))
        m = {x["name"]: x["value"] for x in self.call("Performance.getMetrics", session=True)["metrics"]}
        t["nodes"] = int(m.get("Nodes", 0))
        t["rss"] = sum(_rss(p) for p in _tree(self.proc.pid) if "--type=renderer" in _cmdline(p))
        return t


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline") as f:
            return f.read()
    except OSError:
        return ""


def _rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def _tree(pid):
    kids = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    kids.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(d))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += kids.get(p, [])
    return out


def png_rows(png):
    """-> the rows of pixels of a PNG (8 bits per channel, grey, RGB or
    RGBA, not interlaced), each a list of (r, g, b) tuples."""
    import struct
    import zlib
    at, data, head = 8, b"", None
    while at < len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            data += body
        at += 12 + n
    w, h, depth, colour, _, _, interlace = head
    if depth != 8 or interlace or colour not in (0, 2, 6):
        raise ValueError("png_rows: an unsupported PNG")
    bpp = {0: 1, 2: 3, 6: 4}[colour]
    raw, stride, prev, rows = zlib.decompress(data), w * bpp, bytearray(w * bpp), []
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rows.append([tuple(line[x * bpp:x * bpp + 3]) if bpp > 1 else (line[x],) * 3 for x in range(w)])
    return rows

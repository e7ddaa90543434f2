"""A headless Chromium driven through its DevTools pipe (Python standard
library only), for the tests and benchmarks of the library page: load a
page (scripts on or off), wait for its load event, read its document as the
browser holds it, evaluate an expression, read its timings and memory.

    with Browser() as b:
        b.load("file:///tmp/page.html")
        html = b.dom()
"""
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

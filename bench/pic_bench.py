#!/usr/bin/env python3
"""Speed of kvor's pictures, next to KiCad's, and of the library page.

    python3 bench/pic_bench.py [--runs N] [--kicad-cli PATH] [--kvor PATH] [--symbols N]
                               [--only pictures|page] [--library LIB]...

Builds kvor in Release mode into build-bench/ (unless --kvor names one) and
prints two tables.

pictures: `kvor LIB DIR` (one SVG per symbol, unit and body style) on the
largest libraries of ../shared/corpus (lib/ and sym/), into a fresh directory
of the temporary folder and again of /dev/shm (a memory file system) where
there is one, each side by side with
`kicad-cli sym export svg` of the same library (a .lib after KiCad's own
`sym upgrade`, which is not timed): pictures written, median seconds of kvor
(--runs, default 3), seconds of KiCad (one run: it takes minutes), the ratio.
Without a kicad-cli (--kicad-cli or KVOR_KICAD_CLI) only kvor is timed.

page: a library of --symbols (default 10000) real components of the corpus
(duplicate names renamed), `kvor LIB out.html` timed, the page's size, and
in a headless Chromium (driven through its DevTools pipe, tests/kvorcdp.py;
medians of --runs): the first contentful paint and the load event (ms from
the start of the navigation), the nodes of the document at load, the
renderer's resident memory, and the seconds of `chromium --screenshot` (load
and paint the first screen). Side by side: the page as kvor writes it (the
pictures past the first screens wait in <noscript> until they near the view),
the same page with every picture read as the page loads (what a browser
with scripts off does), and the page with its rendering held until all of it
is read (no frames while it loads: it loads sooner, but shows nothing until
then). Skipped without chromium. --symbols 0 leaves that page out.

pages of libraries: with --library LIB (repeatable; a file or a folder), the
page kvor writes of each, timed, and loaded in Chromium as above.

Python 3 standard library only.
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
SHARED = os.path.join(os.path.dirname(TOP), "shared")
sys.path.insert(0, os.path.join(TOP, "tests"))
from kvorcdp import Browser, chromium  # noqa: E402


def build():
    b = os.path.join(TOP, "build-bench")
    subprocess.run(["cmake", "-S", TOP, "-B", b, "-DCMAKE_BUILD_TYPE=Release", "-DKVOR_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", b, "-j4", "--target", "kvor"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(b, "kvor")


def timed(cmd, env=None, timeout=3600):
    """Seconds of a run of cmd and its status. The wait blocks (a wait with
    a timeout polls, and its growing sleeps would add up to tens of
    milliseconds to the time); a run past timeout is killed and raises
    subprocess.TimeoutExpired."""
    t = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    try:
        rc = p.wait()
    finally:
        timer.cancel()
    elapsed = time.monotonic() - t
    if elapsed >= timeout:
        raise subprocess.TimeoutExpired(cmd, timeout)
    return elapsed, rc


def kvor_runs(cmd, runs, fresh, name):
    """Seconds of each of runs runs of cmd, fresh() called before each;
    None (said as name's failure) when one fails."""
    times = []
    for _ in range(runs):
        fresh()
        t, rc = timed(cmd)
        if rc != 0:
            print(f"{name}: kvor failed ({rc})")
            return None
        times.append(t)
    return times


def kicad_env(cli):
    env = dict(os.environ)
    usr = os.path.dirname(os.path.dirname(os.path.abspath(cli)))
    env["LD_LIBRARY_PATH"] = ":".join([os.path.join(usr, "lib", "x86_64-linux-gnu"), os.path.join(usr, "lib")])
    return env


def largest(sub, ext, n):
    d = os.path.join(SHARED, "corpus", sub)
    if not os.path.isdir(d):
        return []
    files = [os.path.join(d, f) for f in os.listdir(d) if f.endswith(ext) and os.path.isfile(os.path.join(d, f))]
    return sorted(files, key=os.path.getsize, reverse=True)[:n]


def pictures(kvor, kicad, runs, work, label):
    print(f"\npictures written to {label}:")
    print(f"{'library':58} {'bytes':>9} {'pictures':>8} {'kvor s':>8} {'KiCad s':>9} {'x faster':>9}")
    for lib in largest("lib", ".lib", 3) + largest("sym", ".kicad_sym", 2):
        name = os.path.basename(lib)
        out = os.path.join(work, "k-" + name)
        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)

        times = kvor_runs([kvor, lib, out], runs, fresh, name)
        if not times:
            continue
        n = len(os.listdir(out))
        shutil.rmtree(out, ignore_errors=True)
        ks = ""
        ratio = ""
        if kicad:
            env = kicad_env(kicad)
            src = lib
            if lib.endswith(".lib"):
                src = os.path.join(work, name + ".kicad_sym")
                if os.path.exists(src):
                    os.unlink(src)
                subprocess.run([kicad, "sym", "upgrade", lib, "-o", src], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            kout = os.path.join(work, "c-" + name)
            shutil.rmtree(kout, ignore_errors=True)
            os.makedirs(kout)
            t, rc = timed([kicad, "sym", "export", "svg", src, "-o", kout], env)
            shutil.rmtree(kout, ignore_errors=True)
            ks = f"{t:9.2f}" if rc == 0 else f"{'fail ' + str(rc):>9}"
            ratio = f"{t / statistics.median(times):9.0f}" if rc == 0 else ""
        print(f"{name[:58]:58} {os.path.getsize(lib):9} {n:8} {statistics.median(times):8.3f} {ks:>9} {ratio:>9}")


def fs_type(path):
    """The type of the file system that holds path, from /proc/mounts."""
    best, kind = "", "unknown file system"
    try:
        with open("/proc/mounts") as f:
            for line in f:
                parts = line.split()
                if len(parts) > 2 and os.path.realpath(path).startswith(parts[1].rstrip("/") + "/") and len(parts[1]) > len(best):
                    best, kind = parts[1], parts[2]
    except OSError:
        pass
    return kind


def components(files):
    comps = []
    for f in files:
        text = open(f, encoding="utf-8", errors="surrogateescape").read()
        comps += re.findall(r"^DEF .*?^ENDDEF\n", text, re.S | re.M)
    return comps


def make_library(path, count, kvor, work):
    # The components of the corpus libraries that kvor (and so KiCad) reads.
    files = []
    for f in largest("lib", ".lib", 400):
        if timed([kvor, f, os.path.join(work, "probe.kicad_sym")])[1] == 0:
            files.append(f)
    comps = components(files)
    if not comps:
        sys.exit("pic_bench: no corpus components")
    random.seed(7)
    out = ["EESchema-LIBRARY Version 2.4\n#encoding utf-8\n"]
    for i in range(count):
        c = random.choice(comps)
        # A name of its own, and no aliases (their names could clash).
        c = re.sub(r"^DEF (\S+)", lambda m: f"DEF S{i}_{m.group(1)}", c, count=1, flags=re.M)
        c = re.sub(r"^ALIAS .*\n", "", c, flags=re.M)
        out.append(c)
    out.append("#End Library\n")
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("".join(out))


def all_read(page):
    """The page with every picture read as it loads, as with scripts off."""
    return page.replace("<noscript>", "").replace("</noscript>", "")


def held(page):
    """The page with its rendering held until the whole of it is read
    (<link rel=expect>): no frames while it loads, so it loads sooner, but
    nothing shows until then. kvor does not write it so: a larger library
    would show nothing for as long as it loads."""
    page = page.replace('<meta name="viewport"', '<link rel="expect" href="#read" blocking="render">\n'
                        '<meta name="viewport"', 1)
    return page.replace("</main>\n<script>", "</main>\n<p id=read hidden></p><script>", 1)


def screenshot(browser, path):
    """Seconds of `chromium --screenshot` (load, paint the first screen);
    None after 300 s."""
    with tempfile.TemporaryDirectory() as prof:
        try:
            t, rc = timed([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + prof,
                           "--window-size=1200,900", "--screenshot=" + os.path.join(prof, "shot.png"),
                           "file://" + path], timeout=300)
        except subprocess.TimeoutExpired:
            return None
    return t


def in_browser(path):
    """-> the page's metrics in a fresh headless Chromium, None after 300 s"""
    with Browser() as b:
        # Time for a first paint that comes after the load event.
        if b.load("file://" + path, timeout=300, settle=1.5) is None:
            return None
        return b.metrics()


def page(kvor, runs, work, count):
    lib = os.path.join(work, f"s{count}.lib")
    make_library(lib, count, kvor, work)
    html = os.path.join(work, f"s{count}.html")
    times = kvor_runs([kvor, lib, html], runs, lambda: None, "page")
    if not times:
        return
    print(f"\npage of {count} symbols ({os.path.getsize(lib) / 1e6:.1f} MB of library):")
    print(f"  kvor LIB out.html: {statistics.median(times):.2f} s, page {os.path.getsize(html) / 1e6:.1f} MB")
    browser = chromium()
    if not browser:
        print("  chromium: absent, not loaded")
        return
    forms = [("as written", html)]
    for label, name, form in (("every picture read at once (scripts off)", "all", all_read),
                              ("rendering held until all is read", "held", held)):
        forms.append((label, os.path.join(work, f"s{count}-{name}.html")))
        with open(html, encoding="utf-8") as f, open(forms[-1][1], "w", encoding="utf-8") as g:
            g.write(form(f.read()))
    loaded(browser, runs, forms)


def loaded(browser, runs, forms):
    """The table of the pages [(label, path)] in Chromium: medians of runs."""
    print(f"  {'chromium':42} {'MB':>6} {'FCP ms':>7} {'load ms':>8} {'nodes':>8} {'memory MB':>9} {'shot s':>7}")
    for label, path in forms:
        ms = [in_browser(path) for _ in range(runs)]
        shots = [screenshot(browser, path) for _ in range(runs)]
        if None in ms or None in shots:
            print(f"  {label[:42]:42} {os.path.getsize(path) / 1e6:6.1f} more than 300 s")
            continue

        def med(k):
            return statistics.median(m[k] or 0 for m in ms)

        print(f"  {label[:42]:42} {os.path.getsize(path) / 1e6:6.1f} {med('fcp'):7.0f} {med('load'):8.0f} "
              f"{med('nodes'):8.0f} {med('rss') / 1e6:9.0f} {statistics.median(shots):7.2f}")


def pages_of(kvor, runs, work, libs):
    """The pages of the libraries libs as kvor writes them, each timed
    (median of runs) and loaded in Chromium."""
    forms = []
    print("\npages of libraries:")
    for lib in libs:
        name = os.path.basename(lib.rstrip("/"))
        html = os.path.join(work, name + ".html")
        times = kvor_runs([kvor, lib, html], runs, lambda: os.path.exists(html) and os.unlink(html), "  " + name)
        if times:
            print(f"  {name}: kvor LIB out.html {statistics.median(times):.2f} s, page {os.path.getsize(html) / 1e6:.1f} MB")
            forms.append((name, html))
    browser = chromium()
    if not browser:
        print("  chromium: absent, not loaded")
    elif forms:
        loaded(browser, runs, forms)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--kicad-cli", default=os.environ.get("KVOR_KICAD_CLI"))
    ap.add_argument("--kvor")
    ap.add_argument("--symbols", type=int, default=10000)
    ap.add_argument("--only", choices=["pictures", "page"], help="one of the two tables")
    ap.add_argument("--library", action="append", default=[],
                    help="also the page of this library (a file or folder; repeatable)")
    a = ap.parse_args()
    kvor = a.kvor or build()
    with tempfile.TemporaryDirectory() as work:
        # Both programs write the same files to the same place: a disk's
        # file system (where creating thousands of files costs kvor more
        # than drawing them), and a memory file system where there is one.
        if a.only != "page":
            pictures(kvor, a.kicad_cli, a.runs, work, f"a directory of {work} (" + fs_type(work) + ")")
        if a.only != "page" and os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
            with tempfile.TemporaryDirectory(dir="/dev/shm") as shm:
                pictures(kvor, a.kicad_cli, a.runs, shm, f"a directory of {shm} (" + fs_type(shm) + ")")
        if a.only != "pictures" and a.symbols:
            page(kvor, a.runs, work, a.symbols)
        if a.only != "pictures" and a.library:
            pages_of(kvor, a.runs, work, a.library)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The page of a library (kvor LIB out.html) in a headless Chromium.

usage: pic_page.py KVOR_BIN FIXTURES_DIR

For the fixtures pic/pics.kicad_sym and pic/pics.lib: the page loads with no
console message, holds a section per symbol, and a query in the address
(PAGE#q=WORDS, as the filter box takes it) hides exactly the symbols whose
name, description and keywords lack a word. For pic/hostile.kicad_sym, whose
every text is a script or markup: no script runs (nothing marks the body, no
console message, not even a refusal of the page's policy), no element comes
from the library's texts, and no link leads to another scheme.
Exits 77 when chromium is absent.
"""
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

ALLOWED = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "input", "span", "main",
           "section", "div", "figure", "img", "figcaption", "table", "tbody", "tr", "th", "td", "a", "details",
           "summary", "script", "svg", "g", "path", "rect", "circle", "text"}


class Tags(html.parser.HTMLParser):
    """The elements of a document: their names and the href of each link."""

    def __init__(self, text):
        super().__init__()
        self.tags, self.hrefs, self.body = [], [], None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "a":
            self.hrefs += [v for k, v in attrs if k == "href"]
        if tag == "body":
            self.body = attrs


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def load(browser, page, fragment=""):
    """-> (dumped DOM, console lines)"""
    with tempfile.TemporaryDirectory() as prof:
        p = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + prof,
                            "--enable-logging=stderr", "--v=0", "--dump-dom", "file://" + page + fragment],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    dom = p.stdout.decode("utf-8", "replace")
    console = [l for l in p.stderr.decode("utf-8", "replace").splitlines() if ":CONSOLE" in l]
    return dom, console


def sections(dom):
    """-> [(id, hidden)] of the symbol sections"""
    return [(m.group(2), "hidden" in m.group(1) + m.group(3))
            for m in re.finditer(r'<section class="sym"([^>]*?) id="([^"]*)"([^>]*)>', dom)]


def names(dom):
    return re.findall(r'<section class="sym"[^>]*>\s*<h2>(.*?)</h2>', dom)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kvor, fixtures = sys.argv[1], os.path.join(sys.argv[2], "pic")
    browser = chromium()
    if not browser:
        print("pic_page: no chromium; skipped")
        return 77
    fails = []
    with tempfile.TemporaryDirectory() as tmp:
        cases = [
            ("pics.kicad_sym", ["OPAMP", "OPAMP2", "LED"],
             [("#q=led", {"LED"}), ("#q=DUAL%20opamp", {"OPAMP", "OPAMP2"}), ("#q=second", {"OPAMP2"}),
              ("#q=nothing-like-it", set()), ("#q=%E0%A4", {"OPAMP", "OPAMP2", "LED"})]),
            ("pics.lib", ["G/7400", "G7401", "R"], [("#q=nand", {"G/7400", "G7401"}), ("#q=resistor", {"R"})]),
        ]
        for lib, want, queries in cases:
            page = os.path.join(tmp, lib + ".html")
            p = subprocess.run([kvor, os.path.join(fixtures, lib), page], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            if p.returncode != 0:
                fails.append(f"{lib}: kvor exit {p.returncode}: {p.stderr.decode()}")
                continue
            dom, console = load(browser, page)
            if console:
                fails.append(f"{lib}: console: {console}")
            got = names(dom)
            if got != want:
                fails.append(f"{lib}: sections {got}, want {want}")
            if any(h for _, h in sections(dom)):
                fails.append(f"{lib}: a section is hidden without a query")
            if 'id="q"' not in dom or re.search(r'<input[^>]*id="q"[^>]*hidden', dom):
                fails.append(f"{lib}: the filter box is not shown")
            ids = dict(zip([i for i, _ in sections(dom)], got))
            for frag, shown in queries:
                dom, console = load(browser, page, frag)
                if console:
                    fails.append(f"{lib}{frag}: console: {console}")
                vis = {ids.get(i) for i, h in sections(dom) if not h}
                if vis != shown:
                    fails.append(f"{lib}{frag}: shown {sorted(vis)}, want {sorted(shown)}")
        # The hostile library.
        page = os.path.join(tmp, "hostile.html")
        p = subprocess.run([kvor, os.path.join(fixtures, "hostile.kicad_sym"), page], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        if p.returncode != 0:
            fails.append(f"hostile: kvor exit {p.returncode}: {p.stderr.decode()}")
        else:
            for frag in ("", "#q=%3Cscript%3E"):
                dom, console = load(browser, page, frag)
                if console:
                    fails.append(f"hostile{frag}: console: {console}")
                t = Tags(dom)
                if t.body != []:
                    fails.append(f"hostile{frag}: the body was changed: {t.body}")
                if set(t.tags) - ALLOWED:
                    fails.append(f"hostile{frag}: elements from the library's texts: {sorted(set(t.tags) - ALLOWED)}")
                if t.tags.count("script") != 1 or t.tags.count("style") != 1:
                    fails.append(f"hostile{frag}: {t.tags.count('script')} scripts, {t.tags.count('style')} styles")
                for href in t.hrefs:
                    if not href.startswith("#"):
                        fails.append(f"hostile{frag}: a link to {href}")
                if len(names(dom)) != 2:
                    fails.append(f"hostile{frag}: {len(names(dom))} sections")
    for f in fails:
        print(f)
    print(f"pic_page: {'FAIL' if fails else 'ok'}")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

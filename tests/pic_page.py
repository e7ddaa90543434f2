#!/usr/bin/env python3
"""The page of a library (kvor LIB out.html) in a headless Chromium.

usage: pic_page.py KVOR_BIN FIXTURES_DIR

For the fixtures pic/pics.kicad_sym and pic/pics.lib: the page loads with no
console message, holds a section per symbol, and a query in the address
(PAGE#q=WORDS, as the filter box takes it) hides exactly the symbols whose
name, description and keywords lack a word. For pic/hostile.kicad_sym, whose
every text is a script or markup: no script runs (nothing marks the body, no
console message, not even a refusal of the page's policy), no element comes
from the library's texts, and no link leads to another scheme. For a library
of many symbols: the pictures of the first screens are there as the page
loads, the later ones come as their section nears the view (PAGE#sN) and all
of them before printing; with scripts off every picture is there.
Exits 77 when chromium is absent.
"""
import html.parser
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcdp import Browser, chromium  # noqa: E402

ALLOWED = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "input", "span", "main",
           "section", "div", "figure", "figcaption", "table", "tbody", "tr", "th", "td", "a", "details",
           "summary", "pre", "b", "noscript", "script", "svg", "g", "path", "rect", "circle", "text"}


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


def load(browser, page, fragment=""):
    """-> (the document as the browser holds it, console lines)"""
    browser.load("about:blank", settle=0)
    browser.events.clear()
    if browser.load("file://" + page + fragment, timeout=120) is None:
        return "", ["no load event"]
    return browser.dom(), browser.console()


def sections(dom):
    """-> [(id, hidden)] of the symbol sections"""
    return [(m.group(2), "hidden" in m.group(1) + m.group(3))
            for m in re.finditer(r'<section class="sym"([^>]*?) id="([^"]*)"([^>]*)>', dom)]


def names(dom):
    return re.findall(r'<section class="sym"[^>]*>\s*<h2>(.*?)</h2>', dom)


def drawn(dom):
    """-> per section: whether its pictures are in the document (not in a
    <noscript> still to be read)"""
    return [bool(re.search(r"<svg[ >]", re.sub(r"<noscript>.*?</noscript>", "", sec, flags=re.S)))
            for sec in re.findall(r'<section class="sym".*?</section>', dom, re.S)]


# A pin name that would close the <noscript> its picture waits in, were it
# not escaped (no blanks: a picture shows them as "_").
BAD_PIN = "</noscript><img/src=x/onerror=document.body.setAttribute(1,2)>"


def many_library(path, n):
    with open(path, "w") as f:
        f.write('(kicad_symbol_lib (version 20241209) (generator "x")\n')
        for i in range(n):
            f.write(f' (symbol "S{i}" (property "Reference" "U" (at 0 5.08 0) (effects (font (size 1.27 1.27))))\n'
                    f'  (symbol "S{i}_1_1" (rectangle (start -2.54 2.54) (end 2.54 -2.54) (stroke (width 0)) '
                    f'(fill (type background)))\n'
                    f'   (pin input line (at -5.08 0 0) (length 2.54) (name "{BAD_PIN}" (effects (font (size 1.27 1.27))))'
                    f' (number "1" (effects (font (size 1.27 1.27)))))))\n')
        f.write(")\n")


def check_clean(fails, what, dom, console, links=()):
    """No console message, no script ran, no element or link from the texts
    (links: the prefixes of the page's own links, such as the rules' pages)."""
    if console:
        fails.append(f"{what}: console: {console}")
    t = Tags(dom)
    if t.body != []:
        fails.append(f"{what}: the body was changed: {t.body}")
    if set(t.tags) - ALLOWED:
        fails.append(f"{what}: elements from the library's texts: {sorted(set(t.tags) - ALLOWED)}")
    if t.tags.count("script") != 1 or t.tags.count("style") != 1:
        fails.append(f"{what}: {t.tags.count('script')} scripts, {t.tags.count('style')} styles")
    for href in t.hrefs:
        if not href.startswith("#") and not any(href.startswith(p) for p in links):
            fails.append(f"{what}: a link to {href}")


def many(kvor, tmp, browser, fails):
    n = 40
    lib, page = os.path.join(tmp, "many.kicad_sym"), os.path.join(tmp, "many.html")
    many_library(lib, n)
    p = subprocess.run([kvor, lib, page], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        fails.append(f"many: kvor exit {p.returncode}: {p.stderr.decode()}")
        return
    dom, console = load(browser, page)
    check_clean(fails, "many", dom, console)
    d = drawn(dom)
    if len(names(dom)) != n or not all(d[:4]) or d[-1]:
        fails.append(f"many: pictures there as the page loads: {d}")
    dom, console = load(browser, page, f"#s{n - 1}")
    check_clean(fails, f"many#s{n - 1}", dom, console)
    d = drawn(dom)
    if not d[-1] or d[n // 2]:
        fails.append(f"many#s{n - 1}: pictures there: {d}")
    browser.call("Page.printToPDF", {}, session=True)
    if not all(drawn(browser.dom())):
        fails.append(f"many: not every picture there for printing: {drawn(browser.dom())}")
    with Browser(scripts=False) as off:
        dom, console = load(off, page)
        if console:
            fails.append(f"many, scripts off: console: {console}")
        if len(names(dom)) != n or dom.count("<svg") != n or Tags(dom).body != []:
            fails.append(f"many, scripts off: {len(names(dom))} sections, {dom.count('<svg')} pictures")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kvor, fixtures = sys.argv[1], os.path.join(sys.argv[2], "pic")
    if not chromium():
        print("pic_page: no chromium; skipped")
        return 77
    fails = []
    with tempfile.TemporaryDirectory() as tmp, Browser() as browser:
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
                check_clean(fails, "hostile" + frag, dom, console)
                if len(names(dom)) != 2:
                    fails.append(f"hostile{frag}: {len(names(dom))} sections")
        many(kvor, tmp, browser, fails)
    for f in fails:
        print(f)
    print(f"pic_page: {'FAIL' if fails else 'ok'}")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

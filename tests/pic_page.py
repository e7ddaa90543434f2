#!/usr/bin/env python3
"""The page of a library (kvor LIB out.html) in a headless Chromium.

usage: pic_page.py KVOR_BIN FIXTURES_DIR
       pic_page.py --shots KVOR_BIN LIB OUT_DIR   (screenshots: page.png, grid.png, overlay.png)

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
The pictures: pin numbers of 1.27 mm are 11 px high or more, every picture
at the same scale, one wider than the page shrunk to it. The views: the
grid shows many symbols to a screen, a click on one shows its section in
the list and going back returns to the grid; the filter works in both; the
view and the filter are kept in the address and restored from it (also
for the hostile library, which stays clean in the grid). The overlay opens
on a click or Enter with a copy of the picture, zooms by keys and wheel,
pans by drag and keys, closes with Escape and gives the focus back; for
the hostile library it holds nothing but the picture's nodes.
Exits 77 when chromium is absent.
"""
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcdp import Browser, chromium, png_rows  # noqa: E402

ALLOWED = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "input", "span", "main",
           "section", "div", "figure", "figcaption", "table", "tbody", "tr", "th", "td", "a", "details",
           "summary", "pre", "b", "noscript", "script", "svg", "g", "path", "rect", "circle", "text", "button",
           "dialog"}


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


# The findings of the library conventions under the symbols: their lists
# and the outlines' titles, and the only links off the page, to the
# conventions' pages. For the hostile library, they are listed under both
# symbols (their texts the library's), and the filter shows only the symbols
# with findings (PAGE#q=klc:), or with those of one rule (PAGE#q=klc:g1.1).
ALLOWED |= {"ul", "li", "kbd", "title"}
KLC = "https://klc.kicad.org/"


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
    return re.findall(r'<section class="sym"[^>]*>\s*<h2><a href="#s\d+">(.*?)</a></h2>', dom)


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


def check_clean(fails, what, dom, console, links=(KLC,)):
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
        # The list, with neither the buttons of the views nor the overlay.
        if not re.search(r'<span id="views"[^>]*hidden', dom) or re.search(r'<dialog[^>]* open', dom) or \
                'class="grid"' in dom:
            fails.append("many, scripts off: the views or the overlay show")


FIXTURES = None  # tests/fixtures/pic


def page_of(kvor, lib, page, fails):
    p = subprocess.run([kvor, lib, page], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        fails.append(f"{os.path.basename(lib)}: kvor exit {p.returncode}: {p.stderr.decode()}")
    return p.returncode == 0


def js(browser, expression):
    """The value of expression (JSON, so that objects come back whole)."""
    return json.loads(browser.eval(f"JSON.stringify({expression})"))


# Per text of the pictures of section N (or of the overlay): its text, the
# height of its font in CSS pixels (the size KiCad gives it, as drawn) and,
# unrotated, the height of its box.
TEXTS = ("[].map.call(document.querySelectorAll(%r),function(t){var m=t.getScreenCTM(),"
         "r=t.getBoundingClientRect();return [t.textContent,parseFloat(getComputedStyle(t).fontSize)*"
         "Math.hypot(m.a,m.b),Math.abs(m.b)<1e-9?r.height:null];})")

# Per picture: [its CSS width, its width in the units of its view box, the
# width of its section].
WIDTHS = ("[].map.call(document.querySelectorAll('section.sym svg'),function(g){"
          "return [g.getBoundingClientRect().width,g.viewBox.baseVal.width,"
          "g.closest('section').getBoundingClientRect().width];})")

# The symbol sections whose box is in the view (they show at least in part).
IN_VIEW = ("[].filter.call(document.querySelectorAll('section.sym'),function(e){var r=e.getBoundingClientRect();"
           "return !e.hidden&&r.bottom>document.querySelector('header').getBoundingClientRect().bottom&&"
           "r.top<innerHeight&&r.height>0;}).map(function(e){return e.id;})")

STATE = ("{hash:location.hash,grid:document.querySelector('main').classList.contains('grid'),"
         "q:document.getElementById('q').value,open:document.getElementById('ov').open,"
         "focus:document.activeElement.id||document.activeElement.tagName}")


def center(browser, selector):
    r = js(browser, f"document.querySelector({selector!r}).getBoundingClientRect()")
    return r["x"] + r["width"] / 2, r["y"] + r["height"] / 2


def readable(kvor, tmp, browser, fails):
    """The pictures at a scale where 1.27 mm text is 11 px or more, all at
    the same scale; one wider than the page shrunk to its width."""
    page = os.path.join(tmp, "read.html")
    if not page_of(kvor, os.path.join(FIXTURES, "pics.kicad_sym"), page, fails):
        return
    load(browser, page)
    numbers = [t for t in js(browser, TEXTS % "#s0 svg text") if t[0] in {"1", "2", "3", "5", "7", "8"}]
    if {t[0] for t in numbers} != {"1", "2", "3", "5", "7", "8"}:
        fails.append(f"readable: pin numbers of OPAMP: {numbers}")
    for text, em, box in numbers:
        if em < 11 or (box is not None and box < 11):
            fails.append(f"readable: pin number {text}: font {em:.1f} px, box {box} px high (want 11 or more)")
    # As painted: the rows of a screenshot of pin number 3 alone (the rest
    # of its picture made invisible) that hold its ink.
    browser.eval("(function(){var g=document.querySelector('#s0 svg');g.style.visibility='hidden';"
                 "[].forEach.call(g.querySelectorAll('text'),function(t){if(t.textContent=='3')"
                 "t.style.visibility='visible';});})()")
    r = js(browser, "[].filter.call(document.querySelectorAll('#s0 svg text'),function(t){"
                    "return t.textContent=='3';})[0].getBoundingClientRect()")
    rows = png_rows(browser.screenshot(clip=(r["x"] - 2, r["y"] - 2, r["width"] + 4, r["height"] + 4)))
    ink = [y for y, row in enumerate(rows) if any(sum(p) < 600 for p in row)]
    if not ink or ink[-1] - ink[0] + 1 < 11:
        fails.append(f"readable: pin number 3 painted {ink[-1] - ink[0] + 1 if ink else 0} px high (want 11 or more)")
    scales = {round(w / vb, 4) for w, vb, _ in js(browser, WIDTHS)}
    if len(scales) != 1:
        fails.append(f"readable: pictures at different scales: {sorted(scales)}")
    # A symbol 400 mm wide (as the largest of hundreds of pins) beside a small one.
    wide = os.path.join(tmp, "wide.kicad_sym")
    with open(wide, "w") as f:
        f.write('(kicad_symbol_lib (version 20241209) (generator "x")\n')
        for name, half in (("WIDE", 200), ("SMALL", 2.54)):
            f.write(f' (symbol "{name}" (symbol "{name}_1_1" (rectangle (start -{half} 2.54) (end {half} -2.54)'
                    f' (stroke (width 0)) (fill (type background)))))\n')
        f.write(")\n")
    if not page_of(kvor, wide, page, fails):
        return
    load(browser, page)
    (ww, wvb, wsec), (sw, svb, _) = js(browser, WIDTHS)
    if not ww <= wsec or abs(sw / svb - 0.1) > 1e-3:
        fails.append(f"readable: the wide one {ww:.0f} px in {wsec:.0f}, the small one {sw / svb * 100:.1f} px/mm")


def views(kvor, tmp, browser, fails):
    """The grid: many symbols per screen, a click on one shows its section
    in the list (and back returns to the grid); the filter in both views;
    the view and the filter kept in the address and restored on load."""
    n = 80
    lib, page = os.path.join(tmp, "views.kicad_sym"), os.path.join(tmp, "views.html")
    many_library(lib, n)
    if not page_of(kvor, lib, page, fails):
        return
    load(browser, page)
    listed = len(js(browser, IN_VIEW))
    dom, console = load(browser, page, "#view=grid")
    check_clean(fails, "views#view=grid", dom, console)
    tiles = js(browser, IN_VIEW)
    st = js(browser, STATE)
    if not st["grid"] or len(tiles) < 30 or len(tiles) < 4 * listed:
        fails.append(f"views: {len(tiles)} symbols in view in the grid, {listed} in the list; {st}")
    # A click on a tile shows its section in the list.
    browser.click(*center(browser, "#s5 svg"))
    browser.wait("-", 0.3)
    st = js(browser, STATE)
    if st["hash"] != "#s5" or st["grid"] or "s5" not in js(browser, IN_VIEW):
        fails.append(f"views: after a click on the tile of S5: {st}, in view {js(browser, IN_VIEW)}")
    browser.eval("history.back()")
    browser.wait("-", 0.3)
    st = js(browser, STATE)
    if st["hash"] != "#view=grid" or not st["grid"] or "s5" not in js(browser, IN_VIEW):
        fails.append(f"views: back from the section of S5: {st}, in view {js(browser, IN_VIEW)}")
    # The filter in the grid, from the address and from the box.
    want = {f"s{i}" for i in [1] + list(range(10, 20))}
    load(browser, page, "#view=grid&q=s1")
    shown = {i for i, h in sections(browser.dom()) if not h}
    if shown != want or not js(browser, STATE)["grid"]:
        fails.append(f"views#view=grid&q=s1: shown {sorted(shown)}, {js(browser, STATE)}")
    # Chosen on the page: kept in the address, restored on load.
    load(browser, page)
    browser.click(*center(browser, "#vgrid"))
    browser.click(*center(browser, "#q"))
    browser.type("S7")
    st = js(browser, STATE)
    if st["hash"] != "#view=grid&q=S7" or not st["grid"]:
        fails.append(f"views: the grid and a query chosen: {st}")
    load(browser, page, st["hash"])
    st = js(browser, STATE)
    shown = {i for i, h in sections(browser.dom()) if not h}
    if not st["grid"] or st["q"] != "S7" or shown != {"s7"} | {f"s{i}" for i in range(70, 80)}:
        fails.append(f"views: the address restored: {st}, shown {sorted(shown)}")
    browser.click(*center(browser, "#vlist"))
    if js(browser, STATE)["hash"] != "#q=S7" or js(browser, STATE)["grid"]:
        fails.append(f"views: back to the list: {js(browser, STATE)}")


def overlay(kvor, tmp, browser, fails):
    """A click on a picture opens a copy of it, fitted to the window, that
    the keys, the wheel and a drag zoom and pan; Escape closes it and gives
    the focus back; the keyboard opens it too. For the hostile library, the
    overlay holds nothing but the picture's own nodes."""
    page = os.path.join(tmp, "overlay.html")
    if not page_of(kvor, os.path.join(FIXTURES, "pics.kicad_sym"), page, fails):
        return
    load(browser, page)
    size = "(function(){var g=document.querySelector('#ovp svg'),p=document.getElementById('ovp');" \
           "return g?[g.getBoundingClientRect().width,p.scrollLeft,p.scrollTop]:null;})()"
    small = js(browser, "document.querySelector('#s0 svg').getBoundingClientRect().width")
    browser.click(*center(browser, "#s0 svg"))
    st, fit = js(browser, STATE), js(browser, size)
    if not st["open"] or st["focus"] != "ovp" or not fit or fit[0] < 2 * small:
        fails.append(f"overlay: opened by a click: {st}, picture {fit} (on the page {small:.0f} px wide)")
        return
    same = "document.querySelector('#ovp svg').innerHTML==document.querySelector('#s0 svg').innerHTML"
    if not js(browser, same):
        fails.append("overlay: not a copy of the picture")
    browser.key("+")
    bigger = js(browser, size)
    x, y = center(browser, "#ovp")
    browser.wheel(x, y, -300)
    browser.wait("-", 0.2)
    wheeled = js(browser, size)
    browser.drag(x, y, -150, -80)
    dragged = js(browser, size)
    browser.key("ArrowLeft")
    keyed = js(browser, size)
    browser.key("-")
    smaller = js(browser, size)
    browser.key("0")
    again = js(browser, size)
    if not (abs(bigger[0] / fit[0] - 1.25) < 0.01 and wheeled[0] > bigger[0] * 1.2 and dragged[1] > wheeled[1] + 100
            and dragged[2] > wheeled[2] + 50 and keyed[1] < dragged[1] and smaller[0] < wheeled[0]
            and abs(again[0] - fit[0]) < 0.5):
        fails.append(f"overlay: fit {fit}, + {bigger}, wheel {wheeled}, drag {dragged}, left {keyed}, - {smaller}, "
                     f"0 {again}")
    browser.key("Escape")
    st = js(browser, STATE)
    if st["open"] or st["focus"] != "FIGURE" or js(browser, "document.getElementById('ovp').childNodes.length"):
        fails.append(f"overlay: after Escape: {st}")
    browser.eval("document.querySelector('#s2 figure').focus()")
    browser.key("Enter")
    st = js(browser, STATE)
    if not st["open"] or js(browser, "document.getElementById('ovt').textContent") != "LED":
        fails.append(f"overlay: opened by Enter on the picture of LED: {st}")
    browser.key("Escape")
    # The hostile library: the overlay of each of its pictures.
    page = os.path.join(tmp, "hostile-overlay.html")
    if not page_of(kvor, os.path.join(FIXTURES, "hostile.kicad_sym"), page, fails):
        return
    load(browser, page)
    for sec in ("s0", "s1"):
        # The findings listed under a symbol may push the next one's picture
        # below the window: brought into view first, as a reader scrolls.
        js(browser, f"document.querySelector('#{sec} svg').scrollIntoView({{block:'center'}})")
        browser.click(*center(browser, f"#{sec} svg"))
        st = js(browser, STATE)
        check_clean(fails, f"hostile overlay of {sec}", browser.dom(), browser.console())
        if not st["open"]:
            fails.append(f"hostile overlay of {sec}: not open: {st}")
        browser.key("Escape")


def shots(kvor, lib, out):
    """Screenshots of the page of lib: the list (page.png), the grid
    (grid.png) and the overlay of its first picture (overlay.png)."""
    with tempfile.TemporaryDirectory() as tmp, Browser(size=(1000, 960)) as browser:
        page = os.path.join(tmp, os.path.splitext(os.path.basename(lib))[0] + ".html")
        fails = []
        if not page_of(kvor, lib, page, fails):
            sys.exit(fails[0])
        load(browser, page)
        browser.screenshot(os.path.join(out, "page.png"))
        load(browser, page, "#view=grid")
        browser.screenshot(os.path.join(out, "grid.png"))
        load(browser, page)
        browser.click(*center(browser, "#s0 svg"))
        browser.wait("-", 0.3)
        browser.screenshot(os.path.join(out, "overlay.png"))
    return 0


def main():
    global FIXTURES
    if len(sys.argv) == 5 and sys.argv[1] == "--shots":
        return shots(sys.argv[2], sys.argv[3], sys.argv[4]) if chromium() else 77
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kvor, fixtures = sys.argv[1], os.path.join(sys.argv[2], "pic")
    FIXTURES = fixtures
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
            for frag in ("", "#q=%3Cscript%3E", "#view=grid", "#view=grid&q=%3Cscript%3E"):
                dom, console = load(browser, page, frag)
                check_clean(fails, "hostile" + frag, dom, console)
                if len(names(dom)) != 2:
                    fails.append(f"hostile{frag}: {len(names(dom))} sections")
                if dom.count("<div class=\"klc\"><p>Library conventions: ") != 2:
                    fails.append(f"hostile{frag}: the findings are not listed under both symbols")
            for frag, shown in (("#q=klc:", 2), ("#q=klc:g1.1", 1), ("#q=klc:s6.1%20klc:warning", 1)):
                dom, console = load(browser, page, frag)
                check_clean(fails, "hostile" + frag, dom, console)
                vis = [i for i, h in sections(dom) if not h]
                if len(vis) != shown:
                    fails.append(f"hostile{frag}: {len(vis)} sections shown, want {shown}")
        many(kvor, tmp, browser, fails)
        readable(kvor, tmp, browser, fails)
        views(kvor, tmp, browser, fails)
        overlay(kvor, tmp, browser, fails)
    for f in fails:
        print(f)
    print(f"pic_page: {'FAIL' if fails else 'ok'}")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

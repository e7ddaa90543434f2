#!/usr/bin/env python3
"""The review page of a change (kvor --diff OLD NEW out.html) in a headless Chromium.

usage: review_page.py KVOR_BIN FIXTURES_DIR

For a pair of small libraries that differ in one pin, one property, one
drawing item, one added and one removed symbol: the page loads with no
console message, holds a section per changed symbol in the order of the
summary, three pictures (old, new, the changes laid over each other) for the
changed one, whose overlay draws in the removed and added colours, and one for
the added and the removed one; the rows of the tables are marked by their
change; a query in the address hides the other symbols. For a pair of hostile
libraries (every text a script or markup, legacy and .kicad_sym): no script
runs, no element comes from the library's texts, no link leads to another
scheme. For many changed symbols: the pictures of the first screens are there
as the page loads, the later ones as their section nears the view, and with
scripts off every picture is there. With --lint: the findings the change
adds and removes in a table of the symbol's section, each rule linked to its
page, and the hostile pair's findings (which quote its pin names) as clean.
Exits 77 when chromium is absent.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcdp import Browser, chromium  # noqa: E402
from pic_page import check_clean, drawn, load, sections  # noqa: E402

REMOVED, ADDED, SAME = "#D62728", "#1A9A1A", "#A0A0A0"

HEAD = '(kicad_symbol_lib (version 20241209) (generator "x")\n'
FONT = "(effects (font (size 1.27 1.27)))"


def symbol(name, pin_name="IN", value=None, extra_item="", pin2=True):
    value = name if value is None else value
    s = (f' (symbol "{name}" (property "Reference" "U" (at 0 5.08 0) {FONT})\n'
         f'  (property "Value" "{value}" (at 0 -5.08 0) {FONT})\n'
         f'  (symbol "{name}_1_1" (rectangle (start -2.54 2.54) (end 2.54 -2.54) (stroke (width 0)) '
         f'(fill (type background))){extra_item}\n'
         f'   (pin input line (at -5.08 0 0) (length 2.54) (name "{pin_name}" {FONT}) (number "1" {FONT}))\n')
    if pin2:
        s += f'   (pin output line (at 5.08 0 180) (length 2.54) (name "OUT" {FONT}) (number "2" {FONT}))\n'
    return s + "))\n"


def names(dom):
    """The headings of the symbols' sections (a name, then its badge)."""
    return re.findall(r'<section class="sym"[^>]*>\s*<h2>(.*?)</h2>', dom)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def diff(kvor, old, new, page, *options):
    """-> (exit status, stderr)"""
    p = subprocess.run([kvor, "--diff", *options, old, new, page], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stderr.decode()


def section_texts(dom):
    return re.findall(r'<section class="sym".*?</section>', dom, re.S)


def structure(kvor, tmp, browser, fails):
    old, new, page = (os.path.join(tmp, n) for n in ("old.kicad_sym", "new.kicad_sym", "small.html"))
    write(old, HEAD + symbol("AMP") + symbol("GONE") + symbol("KEEP") + ")\n")
    write(new, HEAD + symbol("AMP", pin_name="INP", value="AMP2", extra_item=" (circle (center 0 0) (radius 1) "
                                                                         "(stroke (width 0)) (fill (type none)))")
          + symbol("KEEP") + symbol("NEWONE", pin2=False) + ")\n")
    rc, err = diff(kvor, old, new, page)
    if rc != 1 or not os.path.exists(page):
        fails.append(f"small: kvor exit {rc}, page written {os.path.exists(page)}: {err}")
        return
    dom, console = load(browser, page)
    check_clean(fails, "small", dom, console)
    got = [re.sub(r"<.*", "", n) for n in names(dom)]
    if got != ["AMP", "GONE", "NEWONE"]:
        fails.append(f"small: sections {got}")
        return
    secs = dict(zip(got, section_texts(dom)))
    figs = {k: re.findall(r"<figcaption>(.*?)</figcaption>", v) for k, v in secs.items()}
    if figs != {"AMP": ["old", "new", "changes"], "GONE": ["removed"], "NEWONE": ["added"]}:
        fails.append(f"small: pictures {figs}")
    over = re.findall(r"<figure>(.*?)</figure>", secs["AMP"], re.S)[-1]
    for colour in (REMOVED, ADDED, SAME):
        if colour not in over:
            fails.append(f"small: the overlay has no {colour}")
    if SAME in re.findall(r"<figure>(.*?)</figure>", secs["AMP"], re.S)[0]:
        fails.append("small: the old picture is drawn in the overlay's colours")
    rows = re.findall(r'<tr class="(\w+)"><td>\w+</td><td>([^<]*)', secs["AMP"])
    for want in (("changed", "Value"), ("changed", "1"), ("added", "circle")):
        if want not in rows:
            fails.append(f"small: no row {want} in {rows}")
    if "INP" not in secs["AMP"] or "AMP2" not in secs["AMP"]:
        fails.append("small: the new pin name or value is not shown")
    dom, console = load(browser, page, "#q=added")
    vis = [i for i, h in sections(dom) if not h]
    if len(vis) != 1:
        fails.append(f"small#q=added: {len(vis)} sections shown")


# A pin name that would close the <noscript> its picture waits in, were it
# not escaped (no blanks: a picture shows them as "_").
BAD = "</noscript><img/src=x/onerror=document.body.setAttribute(1,2)>"


def hostile(kvor, fixtures, tmp, browser, fails):
    src = os.path.join(fixtures, "pic", "hostile.kicad_sym")
    with open(src) as f:
        text = f.read()
    changed = os.path.join(tmp, "hostile2.kicad_sym")
    # The pin renamed, the value changed, Y removed, a symbol of a hostile name added.
    t = text.replace('(name "<b>]]></b>"', f'(name "{BAD}"').replace("'value')</script>", "'value2')</script>")
    t = t[:t.index(' (symbol "Y"')] + symbol("&lt;script&gt;'onmouseover='document.body.setAttribute(1,2)", pin_name=BAD) + ")\n"
    write(changed, t)
    lib = os.path.join(fixtures, "review", "evil.lib")
    lib2 = os.path.join(tmp, "evil.lib")
    with open(lib) as f:
        write(lib2, f.read().replace("DEF ", "DEF X", 1).replace("F1 \"", "F1 \"<i>", 1))
    for old, new, what in ((src, changed, "hostile"), (changed, src, "hostile-back"), (lib, lib2, "evil.lib"),
                           (lib, src, "evil-vs-hostile")):
        page = os.path.join(tmp, what + ".html")
        rc, err = diff(kvor, old, new, page)
        if rc != 1:
            fails.append(f"{what}: kvor exit {rc}: {err}")
            continue
        for frag in ("", "#q=%3Cscript%3E", "#s40"):
            dom, console = load(browser, page, frag)
            check_clean(fails, what + frag, dom, console)
            if not names(dom):
                fails.append(f"{what}{frag}: no section")


KLC = ("https://klc.kicad.org/",)


def linted(kvor, fixtures, tmp, browser, fails):
    old, new, page = (os.path.join(tmp, n) for n in ("l1.kicad_sym", "l2.kicad_sym", "lint.html"))
    # AMP's Value 1 mm high (S3.2 wants 50 mil).
    write(old, HEAD + symbol("AMP") + ")\n")
    write(new, HEAD + symbol("AMP").replace('"AMP" (at 0 -5.08 0) (effects (font (size 1.27 1.27)))',
                                            '"AMP" (at 0 -5.08 0) (effects (font (size 1 1)))') + ")\n")
    rc, err = diff(kvor, old, new, page, "--lint")
    if rc != 1:
        fails.append(f"lint: kvor exit {rc}: {err}")
        return
    dom, console = load(browser, page)
    check_clean(fails, "lint", dom, console, KLC)
    table = re.findall(r'<table class="lint">(.*?)</table>', dom, re.S)
    rows = re.findall(r'<tr class="(\w+)"><td>\w+</td><td><a href="([^"]*)">([^<]*)</a></td><td>(\w+)</td><td>([^<]*)',
                      table[0] if table else "")
    want = ("added", "https://klc.kicad.org/symbol/s3/s3.2/", "S3.2", "error")
    if not any(r[:4] == want and "39.37 mil high" in r[4] for r in rows):
        fails.append(f"lint: no row {want} in {rows or dom[-2000:]}")
    src = os.path.join(fixtures, "pic", "hostile.kicad_sym")
    with open(src) as f:
        text = f.read()
    changed = os.path.join(tmp, "hostile-lint.kicad_sym")
    # The pin renamed, the value changed (its S6.2 finding quotes it).
    write(changed, text.replace('(name "<b>]]></b>"', f'(name "{BAD}"').replace("'value')</script>", "'value2')</script>"))
    page = os.path.join(tmp, "hostile-lint.html")
    rc, err = diff(kvor, src, changed, page, "--lint")
    if rc != 1:
        fails.append(f"hostile --lint: kvor exit {rc}: {err}")
        return
    dom, console = load(browser, page)
    check_clean(fails, "hostile --lint", dom, console, KLC)
    if "klc.kicad.org" not in dom:
        fails.append("hostile --lint: no finding listed")


def many(kvor, tmp, browser, fails):
    n = 40
    old, new, page = (os.path.join(tmp, x) for x in ("m1.kicad_sym", "m2.kicad_sym", "many.html"))
    write(old, HEAD + "".join(symbol(f"S{i:02}") for i in range(n)) + ")\n")
    write(new, HEAD + "".join(symbol(f"S{i:02}", pin_name=BAD) for i in range(n)) + ")\n")
    rc, err = diff(kvor, old, new, page)
    if rc != 1:
        fails.append(f"many: kvor exit {rc}: {err}")
        return
    dom, console = load(browser, page)
    check_clean(fails, "many", dom, console)
    d = drawn(dom)
    if len(d) != n or not all(d[:4]) or d[-1]:
        fails.append(f"many: pictures there as the page loads: {d}")
    dom, console = load(browser, page, f"#s{n - 1}")
    check_clean(fails, f"many#s{n - 1}", dom, console)
    if not drawn(dom)[-1]:
        fails.append("many: the last section's pictures are not drawn near the view")
    with Browser(scripts=False) as off:
        dom, console = load(off, page)
        if console:
            fails.append(f"many, scripts off: console: {console}")
        if dom.count("<svg") != 3 * n:
            fails.append(f"many, scripts off: {dom.count('<svg')} pictures, want {3 * n}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kvor, fixtures = sys.argv[1], sys.argv[2]
    if not chromium():
        print("review_page: no chromium; skipped")
        return 77
    fails = []
    with tempfile.TemporaryDirectory() as tmp, Browser() as browser:
        structure(kvor, tmp, browser, fails)
        hostile(kvor, fixtures, tmp, browser, fails)
        many(kvor, tmp, browser, fails)
        linted(kvor, fixtures, tmp, browser, fails)
    for f in fails:
        print(f)
    print(f"review_page: {'FAIL' if fails else 'ok'}")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

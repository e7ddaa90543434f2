#!/usr/bin/env python3
"""kvor --diff over SHARED/corpus: known changes found exactly, form alone found the same.

usage: corpus_diff.py KVOR_BIN SHARED_DIR [--seeds N] [-j N] [-v]

For every .kicad_sym file of SHARED/corpus/sym:
  changes   SHARED/tools/libmut.py makes copies with known random changes of
            meaning (seeds 1..N, default 2; seven changes each); the JSON
            report of kvor --diff ORIGINAL COPY OUT.json names exactly those
            changes: the same symbols, each with the same change, and for a
            changed one the same pins (number, unit, body style, change,
            what), properties (name, change, old, new) and drawing (unit,
            body style), no attribute or unit; exit status 1.
  form      libmut.py --kinds same (symbols reordered, indented with
            blanks): exit status 0 and "same": true, no symbol.
  split     the file against its split folder (kvor IN OUT.kicad_symdir):
            the same meaning.
With KiCad (KVOR_KICAD_CLI for KiCad 9, KVOR_KICAD10_CLI for KiCad 10; each
part skipped without it):
  re-save   the file against KiCad 9's forced re-save of it, and against
            KiCad 10's: the same meaning;
  upgrade   every .lib of SHARED/corpus/lib against KiCad 9's upgrade of it
            (sym upgrade IN.lib -o OUT.kicad_sym): the same meaning.
For every .lib of SHARED/corpus/lib, with SHARED/tools/libsem.py as the judge:
  libsem    the library against its normal form (kvor IN OUT.lib, the .dcm
            copied beside it) and against a copy with one pin's electrical
            type changed: kvor --diff's verdict is libsem.py --same
            --unordered's (KiCad keeps a unit's items sorted).
A KiCad that refuses a file leaves that file out of its part (counted).
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the counts of each part and each failure; exits 1 when any fails, 77
when SHARED/corpus or libmut.py is absent.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option, sample  # noqa: E402


def run(cmd, timeout=900):
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "", "timeout"


def kicad_name(name):
    """A symbol's name as KiCad reads it from a file: without a "lib:"
    prefix, "{slash}" as "/"."""
    if ":" in name:
        name = name.split(":", 1)[1]
    return name.replace("{slash}", "/")


MANDATORY = ("reference", "value", "footprint", "datasheet", "description", "ki_description")


def kicad_value(name, v):
    """A property's value as KiCad reads it: a mandatory one without blanks at its ends."""
    return v.strip(" ") if v is not None and name.lower() in MANDATORY else v


def expected_of(changes):
    """{symbol: (change, from, pins, properties, drawing)} of libmut's list."""
    out = {}
    for c in changes:
        name = kicad_name(c["symbol"])
        if c.get("from"):
            c["from"] = kicad_name(c["from"])
        if c["change"] != "changed":
            out[name] = (c["change"], c.get("from"), set(), set(), set())
            continue
        e = out.setdefault(name, ("changed", None, set(), set(), set()))
        kind = c["kind"]
        if kind.startswith("pin_"):
            what = () if kind == "pin_remove" else (c["what"],)
            e[2].add((c["pin"], c["unit"], c["body_style"], "removed" if kind == "pin_remove" else "changed", what))
        elif kind.startswith("prop_"):
            change = {"prop_value": "changed", "prop_add": "added", "prop_remove": "removed"}[kind]
            e[3].add((c["property"], change, kicad_value(c["property"], c.get("old")),
                       kicad_value(c["property"], c.get("new"))))
        elif kind == "drawing":
            e[4].add((c["unit"], c["body_style"]))
    return out


def found_of(report):
    out = {}
    for s in report["symbols"]:
        if s["change"] != "changed":
            out[s["name"]] = (s["change"], s.get("from"), set(), set(), set())
            continue
        if s["attributes"] or s["units"]:
            out[s["name"]] = ("changed", None, {"attributes or units": json.dumps(s["attributes"] + s["units"])},
                              set(), set())
            continue
        pins = {(p["number"], p["unit"], p["body_style"], p["change"], tuple(p["what"])) for p in s["pins"]}
        props = {(p["name"], p["change"], p["old"], p["new"]) for p in s["properties"]}
        drawing = {(d["unit"], d["body_style"]) for d in s["drawing"]}
        if any(d["change"] != "changed" for d in s["drawing"]):
            drawing.add(("items added or removed", json.dumps(s["drawing"])))
        out[s["name"]] = ("changed", None, pins, props, drawing)
    return out


def diff(kvor, a, b, out):
    if os.path.exists(out):
        os.remove(out)
    rc, _, err = run([kvor, "--diff", a, b, out])
    try:
        with open(out, encoding="utf-8") as f:
            return rc, json.load(f), err
    except (OSError, ValueError):
        return rc, None, err


def same_meaning(kvor, a, b, work, what):
    """None when kvor finds a and b the same in meaning, else the failure."""
    rc, rep, err = diff(kvor, a, b, os.path.join(work, "same.json"))
    if rc == 0 and rep and rep["same"] and not rep["symbols"]:
        return None
    lines = [s["name"] + " " + s["change"] for s in (rep or {}).get("symbols", [])[:5]]
    return "%s: %s: exit %d %s %s" % (what, os.path.basename(a), rc, "; ".join(lines), err.strip()[:300])


def check_sym(kvor, libmut, seeds, kicad9, kicad10, path, work):
    """(failures, counts) of one .kicad_sym file."""
    base = os.path.basename(path)
    w = os.path.join(work, base + ".d")
    os.makedirs(w)
    fails, counts = [], {"changes": 0, "form": 0, "split": 0, "resave9": 0, "resave10": 0, "refused": 0,
                         "unreadable": 0}
    try:
        # A file that KiCad refuses (and kvor with it) is left out.
        rc, _, err = run([kvor, "--diff", path, path])
        if rc == 2:
            counts["unreadable"] = 1
            return fails, counts
        twice = set(re.findall(r"warning: the symbol \{(.*)\} replaces the one of the same name", err))
        for seed in range(1, seeds + 1):
            copy = os.path.join(w, "m%d.kicad_sym" % seed)
            rc, out, err = run([sys.executable, libmut, path, copy, "--seed", str(seed), "--count", "7"])
            if rc != 0:
                fails.append("libmut %s seed %d: %s" % (base, seed, err.strip()[:200]))
                continue
            changes = json.loads(out)
            rc, rep, err = diff(kvor, path, copy, os.path.join(w, "m.json"))
            want = 1 if changes else 0
            if rep is None or rc != want:
                fails.append("changes %s seed %d: exit %d (want %d) %s" % (base, seed, rc, want, err.strip()[:300]))
                continue
            exp, got = expected_of(changes), found_of(rep)
            # Of two symbols of one name KiCad keeps the later; libmut may
            # have changed either.
            for n in twice:
                exp.pop(n, None)
                got.pop(n, None)
            # KiCad 9 reads a mandatory field written with a user field's id
            # as a user field of the name with "_1".
            for n, e in exp.items():
                g = got.get(n)
                if g and e[0] == "changed":
                    for t in list(e[3]):
                        t1 = (t[0] + "_1",) + t[1:]
                        if t not in g[3] and t1 in g[3]:
                            e[3].discard(t)
                            e[3].add(t1)
            if exp != got:
                bad = sorted(set(exp) ^ set(got)) + sorted(k for k in set(exp) & set(got) if exp[k] != got[k])
                detail = "; ".join("%s: want %s got %s" % (k, exp.get(k), got.get(k)) for k in bad[:3])
                fails.append("changes %s seed %d: %s" % (base, seed, detail))
                continue
            counts["changes"] += 1
        same = os.path.join(w, "same.kicad_sym")
        rc, _, err = run([sys.executable, libmut, path, same, "--kinds", "same"])
        f = same_meaning(kvor, path, same, w, "form") if rc == 0 else "libmut --kinds same: " + err[:200]
        if f:
            fails.append(f)
        else:
            counts["form"] += 1
        split = os.path.join(w, "split.kicad_symdir")
        rc, _, err = run([kvor, path, split])
        if rc == 0 and not os.listdir(split):
            counts["refused"] += 1  # no symbol: KiCad 10 reads no empty folder
        elif rc == 0:
            f = same_meaning(kvor, path, split, w, "split")
            if f:
                fails.append(f)
            else:
                counts["split"] += 1
        else:
            counts["refused"] += 1
        for name, cli in (("resave9", kicad9), ("resave10", kicad10)):
            if not cli:
                continue
            out = os.path.join(w, name + ".kicad_sym")
            rc, _, _ = run([cli, "sym", "upgrade", "--force", path, "-o", out])
            if rc != 0 or not os.path.exists(out):
                counts["refused"] += 1
                continue
            f = same_meaning(kvor, path, out, w, name)
            if f:
                fails.append(f)
            else:
                counts[name] += 1
    finally:
        shutil.rmtree(w, ignore_errors=True)
    return fails, counts


PIN_LINE = re.compile(rb"^(X \S+ \S+ -?\d+ -?\d+ \d+ [UDLR] \d+ \d+ \d+ \d+ )([IOBTPUWwCEN])", re.M)


def check_legacy(kvor, libsem, path, work):
    """A legacy library against its normal form (its .dcm beside both) and
    against a copy with one pin's electrical type changed: kvor --diff and
    libsem.py --same --unordered (KiCad keeps the items sorted) agree."""
    base = os.path.basename(path)
    w = os.path.join(work, base + ".l")
    os.makedirs(w)
    fails, counts = [], {"libsem": 0, "libsem_changed": 0}
    try:
        dcm = path[:-4] + ".dcm"
        norm = os.path.join(w, "norm.lib")
        rc, _, _ = run([kvor, path, norm])
        if rc != 0:
            return fails, counts
        if os.path.exists(dcm):
            shutil.copy(dcm, os.path.join(w, "norm.dcm"))
        data = open(path, "rb").read()
        m = PIN_LINE.search(data)
        pairs = [(norm, "normal form")]
        if m:
            changed = os.path.join(w, "changed.lib")
            t = b"I" if m.group(2) != b"I" else b"O"
            open(changed, "wb").write(data[:m.start(2)] + t + data[m.end(2):])
            if os.path.exists(dcm):
                shutil.copy(dcm, os.path.join(w, "changed.dcm"))
            pairs.append((changed, "a pin's type"))
        for other, what in pairs:
            a, _, _ = run([sys.executable, libsem, "--same", "-q", "--unordered", path, other])
            b, _, err = run([kvor, "--diff", path, other])
            if a != b:
                fails.append("libsem %s: %s: libsem.py %d, kvor --diff %d %s" % (what, base, a, b, err.strip()[:200]))
            else:
                counts["libsem" if other == norm else "libsem_changed"] += 1
    finally:
        shutil.rmtree(w, ignore_errors=True)
    return fails, counts


def check_lib(kvor, kicad9, path, work):
    base = os.path.basename(path)
    w = os.path.join(work, base + ".d")
    os.makedirs(w)
    try:
        out = os.path.join(w, "up.kicad_sym")
        rc, _, _ = run([kicad9, "sym", "upgrade", path, "-o", out])
        if rc != 0 or not os.path.exists(out):
            return [], {"upgrade": 0, "refused": 1}
        f = same_meaning(kvor, path, out, w, "upgrade")
        return ([f] if f else []), {"upgrade": 0 if f else 1, "refused": 0}
    finally:
        shutil.rmtree(w, ignore_errors=True)


def main():
    seeds = int(option("--seeds", "2"))
    # The longest of the corpus checks: as many workers as processors (at
    # most 8), so that it takes them as the others finish.
    jobs = int(option("-j", str(min(8, os.cpu_count() or 4))))
    verbose = "-v" in sys.argv
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    corpus = os.path.join(shared, "corpus")
    libmut = os.path.join(shared, "tools", "libmut.py")
    if not os.path.isdir(os.path.join(corpus, "sym")) or not os.path.isfile(libmut):
        print("skipped: %s or %s is absent" % (os.path.join(corpus, "sym"), libmut))
        return 77
    kicad9 = os.environ.get("KVOR_KICAD_CLI") or None
    kicad10 = os.environ.get("KVOR_KICAD10_CLI") or None
    syms = sample(sorted(os.path.join(corpus, "sym", f) for f in os.listdir(os.path.join(corpus, "sym"))
                         if f.endswith(".kicad_sym")))
    libdir = os.path.join(corpus, "lib")
    legacy = sample(sorted(os.path.join(libdir, f) for f in os.listdir(libdir) if f.endswith(".lib"))) \
        if os.path.isdir(libdir) else []
    libs = legacy if kicad9 else []
    libsem = os.path.join(shared, "tools", "libsem.py")
    work = tempfile.mkdtemp(prefix="kvor-corpus-diff-")
    fails, counts = [], {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            tasks = [pool.submit(check_sym, kvor, libmut, seeds, kicad9, kicad10, p, work) for p in syms]
            tasks += [pool.submit(check_lib, kvor, kicad9, p, work) for p in libs]
            if os.path.isfile(libsem):
                tasks += [pool.submit(check_legacy, kvor, libsem, p, work) for p in legacy]
            for t in tasks:
                f, c = t.result()
                fails += f
                for k, v in c.items():
                    counts[k] = counts.get(k, 0) + v
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("files: %d .kicad_sym, %d .lib" % (len(syms), len(legacy)))
    print("legacy libraries the same as their normal form, as libsem.py says too: %d" % counts.get("libsem", 0))
    print("legacy copies with a pin's type changed found changed, as libsem.py says too: %d" %
          counts.get("libsem_changed", 0))
    print("copies with known changes reported exactly: %d of %d" % (counts.get("changes", 0), len(syms) * seeds))
    print("form-only copies reported the same: %d of %d" % (counts.get("form", 0), len(syms)))
    print("files the same as their split folders: %d" % counts.get("split", 0))
    if kicad9:
        print("files the same as KiCad 9's re-save: %d" % counts.get("resave9", 0))
        print("legacy libraries the same as KiCad 9's upgrade: %d of %d" % (counts.get("upgrade", 0), len(libs)))
    else:
        print("KiCad 9 checks skipped: KVOR_KICAD_CLI is not set")
    if kicad10:
        print("files the same as KiCad 10's re-save: %d" % counts.get("resave10", 0))
    else:
        print("KiCad 10 checks skipped: KVOR_KICAD10_CLI is not set")
    print("files that KiCad cannot read (left out): %d" % counts.get("unreadable", 0))
    print("refused by a converter (left out): %d" % counts.get("refused", 0))
    for f in fails if verbose else fails[:40]:
        print("FAIL " + f)
    print("failures: %d" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""kvor --lint --fix on copies of the corpus's symbol libraries.

usage: corpus_lint_fix.py KVOR_BIN SHARED_DIR [--kicad KICAD9_CLI] [--kicad10 KICAD10_CLI] [--no-judge] [-v]

For every .kicad_sym file and .kicad_symdir folder of SHARED/corpus/sym, a
copy is linted (kvor --lint --format json: the fixable findings per rule),
fixed (kvor --lint --fix) and then:
  - no pin moved or changed its number: the pins (unit sub-symbol, number,
    connection point and direction) of the fixed file are those of kvor's
    normal form of the copy before the fix;
  - kvor --lint finds nothing fixable in it;
  - a second --fix writes nothing;
  - KiCad reads it, when KiCad is there (--kicad / KVOR_KICAD_CLI for a file
    of KiCad 9's form, --kicad10 / KVOR_KICAD10_CLI for KiCad 10's: sym
    upgrade --force);
  - unless --no-judge (with KiCad 10 and the judge), the library's checker
    (SHARED/tools/klcjudge.py), for a symbol where kvor found only fixable
    findings of a rule, finds none of that rule after the fix that it did not
    find before; the pairs it finds the same as before (where the checker
    sees more than kvor's rule: the rule's agreement, corpus_lint.py) are
    counted and, with -v, listed.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of them
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints, per rule, how many findings --fix fixed, and in how many files.
Exits 1 on any failure, 77 when the corpus is absent.
"""
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option, sample  # noqa: E402

PIN = re.compile(r'\(pin \S+ \S+\n\t+\(at ([^)]*)\)(?:.|\n)*?\(number "((?:[^"\\]|\\.)*)"')
UNIT = re.compile(r'^\t\t\(symbol "((?:[^"\\]|\\.)*)"$', re.M)


def pins(text):
    """[(unit sub-symbol, number, at)] of a library in normal form, in order."""
    out = []
    units = [(m.start(), m.group(1)) for m in UNIT.finditer(text)]
    for m in PIN.finditer(text):
        unit = ""
        for at, name in units:
            if at < m.start():
                unit = name
        out.append((unit, m.group(2), m.group(1)))
    return out


def texts(path):
    """{name: bytes} of a file, or of each .kicad_sym file of a folder."""
    if os.path.isdir(path):
        return {n: open(os.path.join(path, n), "rb").read() for n in sorted(os.listdir(path))}
    return {"": open(path, "rb").read()}


def lint(kvor, path, extra=()):
    p = subprocess.run([kvor, "--lint", "--format", "json", *extra, path], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=os.path.dirname(path))
    found = [json.loads(line) for line in p.stdout.decode(errors="replace").splitlines() if line.strip()]
    return p.returncode, found, p.stderr.decode(errors="replace")


def normal_pins(kvor, path, work):
    """The pins of kvor's normal form of path (each file of a folder)."""
    out = []
    if os.path.isdir(path):
        norm = os.path.join(work, "norm.kicad_symdir")
        shutil.rmtree(norm, ignore_errors=True)
        subprocess.run([kvor, path, norm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, data in texts(norm).items():
            out += [(name,) + p for p in pins(data.decode(errors="replace"))]
        return out
    p = subprocess.run([kvor, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return [("",) + x for x in pins(p.stdout.decode(errors="replace"))]


def fixed_pins(path):
    out = []
    for name, data in texts(path).items():
        out += [(name,) + p for p in pins(data.decode(errors="replace"))]
    return out


def kicad_reads(path, k9, k10, work):
    """None when no KiCad could judge, else 1 when it read the file (a
    folder: KiCad 10, the folder whole, where its parents are)."""
    version = 20251024
    if not os.path.isdir(path):
        m = re.search(rb"\(version\s+(\d+)\)", open(path, "rb").read(4096))
        version = int(m.group(1)) if m else 0
    cli = k10 if version >= 20251024 else k9
    if not cli:
        return None
    out = os.path.join(work, "kicad" + (".kicad_symdir" if os.path.isdir(path) else ".kicad_sym"))
    shutil.rmtree(out, ignore_errors=True)
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run([cli, "sym", "upgrade", "--force", path, "-o", out], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
    return p.returncode == 0 and os.path.exists(out)


def main():
    k9 = option("--kicad", os.environ.get("KVOR_KICAD_CLI"))
    k10 = option("--kicad10", os.environ.get("KVOR_KICAD10_CLI"))
    judge_on = "--no-judge" not in sys.argv
    verbose = "-v" in sys.argv
    args = [a for a in sys.argv[1:] if a not in ("-v", "--no-judge")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    sym = os.path.join(shared, "corpus", "sym")
    if not os.path.isdir(sym):
        print("skipped: the corpus is absent")
        return 77
    k9 = k9 if k9 and os.path.exists(k9) else None
    k10 = k10 if k10 and os.path.exists(k10) else None
    judge = os.path.join(shared, "tools", "klcjudge.py")
    if judge_on and not (k10 and os.path.isfile(judge)):
        print("no KiCad 10 or no judge: the checker is not asked")
        judge_on = False
    names = sample(sorted(f for f in os.listdir(sym) if f.endswith(".kicad_sym") or f.endswith(".kicad_symdir")), sym)
    fails, fixed, files_fixed, read_ok, read_by = [], collections.Counter(), collections.Counter(), 0, 0
    judge_pairs = []  # (copy, symbol, rule) that the checker must no longer find
    work = tempfile.mkdtemp(prefix="kvor-lintfix-")
    try:
        for n, name in enumerate(names):
            src = os.path.join(sym, name)
            copy = os.path.join(work, f"{n:03d}", name)
            os.makedirs(os.path.dirname(copy))
            if os.path.isdir(src):
                shutil.copytree(src, copy)
            else:
                shutil.copy(src, copy)
            st, before, err = lint(kvor, copy)
            if st == 2:
                continue  # kvor cannot read it: --lint says so; nothing to fix
            fixable = [f for f in before if f["fixable"]]
            if not fixable:
                continue
            pins_before = normal_pins(kvor, copy, work)
            p = subprocess.run([kvor, "--lint", "--fix", copy], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               cwd=os.path.dirname(copy))
            if p.returncode == 2:
                fails.append(f"{name}: --fix failed: {p.stderr.decode(errors='replace').strip()[-400:]}")
                continue
            for f in fixable:
                fixed[f["rule"]] += 1
            for r in {f["rule"] for f in fixable}:
                files_fixed[r] += 1
            if fixed_pins(copy) != pins_before:
                fails.append(f"{name}: the pins changed")
            st, after, _ = lint(kvor, copy)
            left = [f for f in after if f["fixable"]]
            if left:
                fails.append(f"{name}: {len(left)} fixable findings left, the first {left[0]}")
            once = texts(copy)
            p = subprocess.run([kvor, "--lint", "--fix", copy], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               cwd=os.path.dirname(copy))
            if texts(copy) != once or b"fixed" in p.stderr:
                fails.append(f"{name}: a second --fix wrote again")
            r = kicad_reads(copy, k9, k10, work)
            if r is not None:
                read_by += 1
                if r:
                    read_ok += 1
                else:
                    fails.append(f"{name}: KiCad cannot read the fixed file")
            if judge_on:
                rules_of = collections.defaultdict(set)
                for f in before:
                    rules_of[(f["symbol"], f["rule"])].add(f["fixable"])
                for (s, rule), kinds in rules_of.items():
                    if kinds == {True}:
                        judge_pairs.append((src, copy, s, rule))
        if judge_on and judge_pairs:
            paths = sorted({x for a, b, _, _ in judge_pairs for x in (a, b)})
            j = subprocess.run([sys.executable, judge, "--kicad10", k10] + paths, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            said = collections.defaultdict(set)
            for line in j.stdout.decode(errors="replace").splitlines():
                if line.strip():
                    o = json.loads(line)
                    said[(o["file"], o["symbol"], o["rule"])].add((o["severity"], o["message"]))
            new, same, passed = [], [], 0
            for src, copy, s, rule in judge_pairs:
                was, now = said[(src, s, rule)], said[(copy, s, rule)]
                if now - was:
                    new.append((copy, s, rule, sorted(now - was)))
                elif not now:
                    passed += 1
                elif now == was:
                    same.append((copy, s, rule, sorted(now)))
            print(f"the checker on the fixed files, of {len(judge_pairs)} (symbol, rule) pairs kvor fixed whole: "
                  f"{passed} pass, {len(judge_pairs) - passed - len(same) - len(new)} better, {len(same)} the same "
                  f"(the checker sees more than the rule), {len(new)} with a new finding")
            by_rule = collections.Counter(rule for _, _, rule, _ in same)
            if by_rule:
                print("  the same, per rule: " + ", ".join(f"{r} {n}" for r, n in sorted(by_rule.items())))
            if verbose:
                for c, s, rule, what in same:
                    print(f"  the same: {os.path.basename(c)}: {rule} for {s}: {what}")
            for c, s, rule, what in new:
                fails.append(f"{os.path.basename(c)}: the checker's {rule} for {s} after the fix: new {what}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("rule    findings fixed  files")
    for rule in sorted(fixed):
        print(f"{rule:<8}{fixed[rule]:>15}  {files_fixed[rule]:>5}")
    print(f"total   {sum(fixed.values()):>15}  of {len(names)} files and folders")
    if read_by:
        print(f"KiCad read {read_ok} of {read_by} fixed files")
    else:
        print("KiCad was not there: the fixed files were not read by it")
    for f in fails if verbose else fails[:20]:
        print(f)
    if len(fails) > 20 and not verbose:
        print(f"... and {len(fails) - 20} more (-v)")
    print(f"corpus_lint_fix: {'FAIL' if fails else 'ok'}")
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

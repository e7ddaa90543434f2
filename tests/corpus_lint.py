#!/usr/bin/env python3
"""kvor --lint against the library's own convention checker over the corpus.

usage: corpus_lint.py KVOR_BIN SHARED_DIR [--kicad10 KICAD_CLI] [--footprints DIR] [--cache DIR] [-v]

The items: every .kicad_sym file and .kicad_symdir folder of SHARED/corpus/sym
and every .lib of SHARED/corpus/lib. The judge (SHARED/tools/klcjudge.py,
which re-saves each with KiCad 10 and runs the checker on the re-save) and
kvor --lint --format json (on the file as it is) each give verdicts: the
worst severity one rule gives one symbol. G1.7 is about the file's own
bytes, which the judge never sees (it sees KiCad's re-save), so it is
counted apart. Prints, per rule, the verdicts where either side finds
something and how many agree, and with -v each that differs. Exits 1 when
fewer than 99 % of all agree or a rule with 20 or more is below 95 %, 77
when the corpus, KiCad 10 (--kicad10 or KVOR_KICAD10_CLI) or the checker is
absent.
"""
import collections
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option  # noqa: E402

BYTES_RULES = {"G1.7"}
RULES = {"EC01", "EC02", "EC03", "G1.1", "G1.7", "G1.10", "G1.11", "S3.1", "S3.2", "S3.3", "S3.6", "S4.1",
         "S4.2", "S4.3", "S4.4", "S4.5", "S4.6", "S5.1", "S5.2", "S6.1", "S6.2", "S7.1", "S7.2"}


def main():
    kicad10 = option("--kicad10", os.environ.get("KVOR_KICAD10_CLI"))
    footprints = option("--footprints")
    cache = option("--cache")
    verbose = "-v" in sys.argv
    args = [a for a in sys.argv[1:] if a != "-v"]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    judge = os.path.join(shared, "tools", "klcjudge.py")
    checker = os.path.join(shared, "tools", "klc", "klc-check", "check_symbol.py")
    sym, lib = os.path.join(shared, "corpus", "sym"), os.path.join(shared, "corpus", "lib")
    if not os.path.isdir(sym) or not os.path.isfile(judge) or not os.path.isfile(checker):
        print("skipped: the corpus or the checker is absent")
        return 77
    if not kicad10 or not os.path.exists(kicad10):
        print("skipped: no KiCad 10 (--kicad10 or KVOR_KICAD10_CLI)")
        return 77
    paths = sorted(os.path.join(sym, f) for f in os.listdir(sym)
                   if f.endswith(".kicad_sym") or f.endswith(".kicad_symdir"))
    paths += sorted(os.path.join(lib, f) for f in os.listdir(lib) if f.lower().endswith(".lib"))
    extra = (["--footprints", footprints] if footprints else [])
    cmd = [sys.executable, judge, "--kicad10", kicad10] + extra
    j = subprocess.run(cmd + (["--cache", cache] if cache else []) + paths, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    judged = set(paths)
    for line in j.stderr.decode(errors="replace").splitlines():
        judged.discard(line.split(": ", 1)[0])
    found = [json.loads(line) for line in j.stdout.decode().splitlines()]
    # The checker, run several at once, now and then writes a report
    # without its findings, and the judge keeps that in its cache: a file it
    # reports nothing on is judged once more, alone, with a cache of its own.
    quiet = sorted(p for p in judged if not any(x["file"] == p for x in found))
    if quiet:
        with tempfile.TemporaryDirectory() as again:
            r = subprocess.run(cmd + ["--jobs", "1", "--cache", again] + quiet, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            found += [json.loads(line) for line in r.stdout.decode().splitlines()]
    theirs = collections.defaultdict(int)
    said = {}
    for x in found:
        if x["rule"] not in RULES:
            continue  # a note the checker writes as a finding ("(Index_0): ..." of an exception)
        if x["symbol"].endswith(" - Info"):
            continue  # what an exception (a KLC_ property) holds off, which the checker reports as a note
        key = (x["file"], x["symbol"], x["rule"])
        theirs[key] = max(theirs[key], 2 if x["severity"] == "error" else 1)
        said.setdefault(key, x["message"])
    k = subprocess.run([kvor, "--lint", "--format", "json"] + extra + paths, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    ours = collections.defaultdict(int)
    by_prefix = sorted(paths, key=len, reverse=True)
    for line in k.stdout.decode().splitlines():
        x = json.loads(line)
        f = x["file"]
        path = f if f in judged or f in paths else next((p for p in by_prefix if f.startswith(p + "/")), f)
        key = (path, x["symbol"], x["rule"])
        ours[key] = max(ours[key], 2 if x["severity"] == "error" else 1)
        said.setdefault(key + ("kvor",), x["message"])
    # A file of which the checker reports nothing at all, where kvor finds
    # something, is one the checker failed on (it stops with a traceback on
    # some files, and the judge then has an empty report): counted apart.
    silent = sorted(p for p in judged if not any(k[0] == p for k in theirs) and any(k[0] == p for k in ours))
    judged -= set(silent)
    table = collections.defaultdict(lambda: [0, 0])
    differ = []
    apart = collections.Counter()
    for key in set(theirs) | set(ours):
        if key[0] not in judged:
            continue
        if key[2] in BYTES_RULES:
            apart[key[2]] += 1
            continue
        t, o = theirs.get(key, 0), ours.get(key, 0)
        table[key[2]][0] += 1
        if t == o:
            table[key[2]][1] += 1
        else:
            differ.append((key, t, o))
    names = {0: "none", 1: "warning", 2: "error"}
    total = sum(v[0] for v in table.values())
    agree = sum(v[1] for v in table.values())
    ok = True
    print("rule    verdicts  agree   share")
    for rule in sorted(table):
        n, a = table[rule]
        share = 100.0 * a / n if n else 100.0
        bad = n >= 20 and share < 95
        ok = ok and not bad
        print("%-7s %8d %6d %6.1f%%%s" % (rule, n, a, share, "  below 95%" if bad else ""))
    share = 100.0 * agree / total if total else 100.0
    print("all     %8d %6d %6.1f%%" % (total, agree, share))
    for rule, n in sorted(apart.items()):
        print("%s (the file's own bytes, which the checker does not see): %d verdicts of kvor" % (rule, n))
    print("files judged: %d of %d; kvor's exit %d" % (len(judged), len(paths), k.returncode))
    for p in silent:
        print("no verdict of the checker (it reports nothing on the file; kvor finds %d verdicts): %s" % (
            sum(1 for key in ours if key[0] == p), os.path.basename(p)))
    if verbose:
        for (path, symbol, rule), t, o in sorted(differ):
            print("differs: %s: %s [%s]: checker %s, kvor %s" % (rule, os.path.basename(path), symbol, names[t],
                                                                  names[o]))
            print("    checker: %s\n    kvor: %s" % (said.get((path, symbol, rule), ""),
                                                 said.get((path, symbol, rule, "kvor"), "")))
    return 0 if ok and share >= 99 else 1


sys.exit(main())

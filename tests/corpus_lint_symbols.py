#!/usr/bin/env python3
"""kvor --lint on the library checker's own test symbols.

usage: corpus_lint_symbols.py KVOR_BIN SHARED_DIR [-v]

Each file SHARED/tools/klc/klc-check/test_symbol/*.kicad_symdir/VERDICT__RULE__WHAT.kicad_sym
holds the symbol VERDICT__RULE__WHAT, for which rule RULE must give VERDICT: Pass (no
finding), Warn (a warning at worst) or Fail (an error). Each folder is linted as one
library (a derived symbol's parent is in another file of it). Rules that kvor --lint
does not have (S2.3, S3.7) are skipped. Prints each symbol whose verdict differs;
exits 1 when any does, 77 when the test symbols are absent.
"""
import collections
import glob
import json
import os
import subprocess
import sys

WANT = {"Pass": 0, "Warn": 1, "Fail": 2}
NAMES = {0: "Pass", 1: "Warn", 2: "Fail"}


def main():
    args = [a for a in sys.argv[1:] if a != "-v"]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = args[0], args[1]
    dirs = sorted(glob.glob(os.path.join(shared, "tools", "klc", "klc-check", "test_symbol", "*.kicad_symdir")))
    if not dirs:
        print("skipped: the checker's test symbols are absent")
        return 77
    rules = subprocess.run([kvor, "--lint", "--format", "sarif", os.devnull], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL).stdout
    known = {r["id"] for r in json.loads(rules)["runs"][0]["tool"]["driver"]["rules"]} if rules else set()
    bad = total = 0
    for d in dirs:
        r = subprocess.run([kvor, "--lint", "--format", "json", d], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        got = collections.defaultdict(int)
        for line in r.stdout.decode().splitlines():
            x = json.loads(line)
            key = (x["symbol"], x["rule"])
            got[key] = max(got[key], 2 if x["severity"] == "error" else 1)
        for f in sorted(os.listdir(d)):
            parts = f[:-len(".kicad_sym")].split("__")
            if len(parts) < 3 or parts[0] not in WANT:
                continue
            symbol, rule = f[:-len(".kicad_sym")], parts[1]
            if rule not in known:
                continue
            total += 1
            v = got.get((symbol, rule), 0)
            if v != WANT[parts[0]]:
                bad += 1
                print("differs: %s/%s: %s gives %s" % (os.path.basename(d), f, rule, NAMES[v]))
    print("%d of %d test symbols give the verdict their names say" % (total - bad, total))
    return 1 if bad else 0


sys.exit(main())

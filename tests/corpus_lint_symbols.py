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
# Test symbols whose name the checker itself contradicts, where kvor gives the
# checker's verdict (and the corpus agrees with it), each with the reason; the
# run names them every time.
CHECKER_VERDICT = {
    "Warn__S4.6__NC_wrong_etype.kicad_sym":
        "a visible pin named NC of type input: the checker gives an error (the pin is not of type no-connect), "
        "as it does on 121 corpus symbols; the name says Warn",
}
NAMES = {0: "Pass", 1: "Warn", 2: "Fail"}
# Files that kvor's reader refuses on purpose, each with the reason (the
# run names them every time; they are not judged).
KNOWN_UNREADABLE = {
    "Fail__G1.10__HasEmbeddedFile.kicad_sym":
        "kvor's .kicad_sym reader refuses a symbol with embedded files (it does not keep them), so G1.10's "
        "embedded-file case cannot be linted",
}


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
    bad = total = checkers = 0
    skipped = set()
    for d in dirs:
        r = subprocess.run([kvor, "--lint", "--format", "json", d], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        outs = [r]
        if r.returncode == 2:
            # The folder as a whole cannot be read: each file on its own, so
            # that the one kvor cannot read is named and the others judged.
            outs = []
            for f in sorted(os.listdir(d)):
                one = subprocess.run([kvor, "--lint", "--format", "json", os.path.join(d, f)], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
                if one.returncode == 2:
                    why = KNOWN_UNREADABLE.get(f)
                    print("not linted: %s/%s: %s" % (os.path.basename(d), f,
                                                     why or one.stderr.decode(errors="replace").strip()[-200:]))
                    if why:
                        skipped.add(f)
                outs.append(one)
        got = collections.defaultdict(int)
        for o in outs:
            for line in o.stdout.decode().splitlines():
                x = json.loads(line)
                key = (x["symbol"], x["rule"])
                got[key] = max(got[key], 2 if x["severity"] == "error" else 1)
        for f in sorted(os.listdir(d)):
            parts = f[:-len(".kicad_sym")].split("__")
            if len(parts) < 3 or parts[0] not in WANT:
                continue
            symbol, rule = f[:-len(".kicad_sym")], parts[1]
            if rule not in known or f in skipped:
                continue
            total += 1
            v = got.get((symbol, rule), 0)
            if v != WANT[parts[0]] and f in CHECKER_VERDICT:
                print("the checker's verdict: %s/%s: %s gives %s: %s" % (os.path.basename(d), f, rule, NAMES[v],
                                                                          CHECKER_VERDICT[f]))
                checkers += 1
            elif v != WANT[parts[0]]:
                bad += 1
                print("differs: %s/%s: %s gives %s" % (os.path.basename(d), f, rule, NAMES[v]))
    print("%d of %d test symbols give the verdict their names say, %d the checker's own verdict instead, %d not "
          "linted" % (total - bad - checkers, total, checkers, len(skipped)))
    return 1 if bad else 0


sys.exit(main())

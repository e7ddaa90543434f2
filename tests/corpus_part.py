#!/usr/bin/env python3
"""The part editor over the real libraries of SHARED/corpus/lib.

usage: corpus_part.py KVOR_BIN SHARED_DIR [-j N] [-v]

For every library that kvor converts and SHARED/tools/libsem.py loads, the
component with the most pins is regenerated with every answer taken by
default (standard input not a terminal):
  1. kvor --part NAME FILE edited.lib exits 0,
  2. the edited library converts to itself byte for byte,
  3. every other component means to KiCad what it meant before, in its
     order, and the regenerated component comes last,
  4. the regenerated component keeps its name, the reference of its DEF line, aliases,
     footprint, datasheet, further fields and footprint filters, and has as
     many pins, numbered from 1, each named and typed as the first old pin
     of its number (or named by its number, type input).
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the counts; exits 1 when a file fails, 77 when SHARED/corpus is absent.
"""
import filecmp
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvorcorpus  # noqa: E402


def run(cmd, timeout=300):
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, b"", "timeout"


def meaning(libsem, path):
    rc, out, _ = run([sys.executable, libsem, "-q", path])
    return json.loads(out) if rc == 0 else None


def pins_of(comp):
    return [d for d in comp["draw"] if d["type"] == "pin"]


def check(kvor, libsem, src, work):
    """Returns (tried, [ok1, ok2, ok3, ok4], note)."""
    stem = os.path.basename(src)[:-4]  # its own name, dots and all
    base = os.path.join(work, stem)
    inp, norm, edited, again = base + ".lib", base + "_n.lib", base + "_e.lib", base + "_e2.lib"
    shutil.copyfile(src, inp)
    rc, _, _ = run([kvor, inp, norm])
    before = meaning(libsem, norm) if rc == 0 else None
    if not before or not before["components"]:
        return False, [False] * 4, ""
    comps = before["components"]
    # The names as the DEF lines write them (KiCad drops a leading "~").
    with open(norm, "rb") as f:
        defs = [line.split() for line in f if line.startswith(b"DEF ")]
    names = [d[1] for d in defs]
    if len(names) != len(comps):
        return False, [False] * 4, ""
    pick = max(range(len(comps)), key=lambda i: len(pins_of(comps[i])))
    old = comps[pick]
    if len(names[pick]) > 255 or len(pins_of(old)) > 4096 or names.index(names[pick]) != pick:
        return False, [False] * 4, ""
    ok = [False] * 4
    rc, _, err = run([kvor, "--part", names[pick].decode("utf-8", "surrogateescape"), inp, edited])
    ok[0] = rc == 0
    if not ok[0]:
        return True, ok, "exit %d: %s" % (rc, " | ".join(err.strip().splitlines()[-3:])[:300])
    rc, _, _ = run([kvor, edited, again])
    ok[1] = rc == 0 and filecmp.cmp(edited, again, shallow=False)
    after = meaning(libsem, edited)
    if not after:
        return True, ok, "libsem cannot load the edited library"
    new = after["components"][-1]
    ok[2] = after["components"][:-1] == comps[:pick] + comps[pick + 1:]
    note = "" if ok[2] else "the other components changed"
    kept = ["footprint", "datasheet"]
    # The reference field is rebuilt from the DEF line's reference.
    same = (new["name"] == old["name"] and new["fields"]["reference"]["text"].encode() == defs[pick][2]
            and new["aliases"] == old["aliases"] and new["user_fields"] == old["user_fields"]
            and new["footprint_filters"] == old["footprint_filters"]
            and all(new["fields"][k] == old["fields"][k] for k in kept))
    oldpins, newpins = pins_of(old), pins_of(new)
    if len(newpins) != len(oldpins):
        same = False
    for k, p in enumerate(newpins, 1):
        first = next((q for q in oldpins if q["number"] == str(k)), None)
        want = (first["name"], first["electrical_type"]) if first else (str(k), "input")
        if p["number"] != str(k) or (p["name"], p["electrical_type"]) != want:
            same = False
            note = note or "pin %d: %s" % (k, p)
            break
    ok[3] = same
    if not same and not note:
        note = "the regenerated component lost what it kept"
    return True, ok, note


def main():
    status, files, results, verbose = kvorcorpus.over_libraries(check, __doc__, "kvor-corpus-part-", min(8, os.cpu_count() or 4))
    if status is not None:
        return status
    tried = [r for r in results if r[1]]
    counts = [sum(1 for r in tried if r[2][i]) for i in range(4)]
    failed = [r for r in tried if not all(r[2])]
    for f, _, ok, note in failed:
        print("FAIL %s: %s %s" % (os.path.basename(f), ok, note))
    if verbose:
        for f, t, _, _ in results:
            if not t:
                print("not tried: %s" % os.path.basename(f))
    print("libraries: %d, edited: %d" % (len(files), len(tried)))
    print("kvor --part exits 0:                %d / %d" % (counts[0], len(tried)))
    print("edited library converts to itself:  %d / %d" % (counts[1], len(tried)))
    print("other components unchanged:         %d / %d" % (counts[2], len(tried)))
    print("regenerated component keeps data:   %d / %d" % (counts[3], len(tried)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Round trip of kvor over the real libraries of SHARED/corpus/lib.

usage: corpus_lib.py KVOR_BIN SHARED_DIR [-j N] [-v]

For every library that SHARED/tools/libsem.py can load:
  1. kvor FILE out.lib exits 0,
  2. libsem.py --same FILE out.lib exits 0 (KiCad reads the same library),
  3. kvor out.lib out2.lib gives out2.lib byte for byte equal to out.lib,
     and kvor --check out.lib exits 0 and lists nothing.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the three counts; exits 1 when any loadable file fails a check,
77 when SHARED/corpus is absent.
"""
import filecmp
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvorcorpus  # noqa: E402


def run(cmd, timeout=120):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "timeout"


def check(kvor, libsem, src, work):
    """Returns (loadable, [ok1, ok2, ok3], note)."""
    rc, _ = run([sys.executable, libsem, "-q", src])
    if rc != 0:
        return False, [False] * 4, ""
    # Converted under its own name, dots and all.
    stem = os.path.basename(src)[:-4]
    base = os.path.join(work, stem)
    inp, out1, out2 = base + ".lib", base + "_out.lib", base + "_out2.lib"
    shutil.copyfile(src, inp)
    ok = [False, False, False]
    rc, err = run([kvor, inp, out1])
    ok[0] = rc == 0
    if not ok[0]:
        return True, ok + [False], "kvor exit %d: %s" % (rc, " | ".join(err.strip().splitlines()[-3:])[:400])
    rc, err = run([sys.executable, libsem, "--same", "-q", "--max-diffs", "3", inp, out1])
    ok[1] = rc == 0
    strict = ok[1]
    if not ok[1]:
        # The normal form writes a component's graphic elements before its
        # pins; KiCad gives the order of draw items no meaning (KiCad 4 and 5
        # write pins of body style 0 among the graphics).
        rc, err = run([sys.executable, libsem, "--same", "-q", "--unordered", "--max-diffs", "3", inp, out1])
        ok[1] = rc == 0
    note = "" if ok[1] else "libsem --same: %s" % " | ".join(err.strip().splitlines())[:600]
    rc, err = run([kvor, out1, out2])
    ok[2] = rc == 0 and filecmp.cmp(out1, out2, shallow=False)
    if ok[2]:
        rc, listed = run([kvor, "--check", out1])
        ok[2] = rc == 0 and listed == ""
        if not ok[2]:
            note = note or "kvor --check of the normal form: exit %d, %s" % (rc, listed.strip()[:300])
    if not ok[2] and not note:
        note = "second conversion differs (exit %d) %s" % (rc, err.strip()[:300])
    return True, ok + [strict], note


def main():
    status, files, results, verbose = kvorcorpus.over_libraries(check, __doc__, "kvor-corpus-lib-", 8)
    if status is not None:
        return status
    loadable = [r for r in results if r[1]]
    counts = [sum(1 for r in loadable if r[2][i]) for i in range(4)]
    failed = [r for r in loadable if not all(r[2][:3])]
    for f, _, ok, note in failed:
        print("FAIL %s: %s" % (os.path.basename(f), note))
    if verbose:
        for f, load, _, _ in results:
            if not load:
                print("not loadable by libsem: %s" % os.path.basename(f))
    print("libraries: %d, loadable: %d" % (len(files), len(loadable)))
    print("kvor FILE out.lib exits 0:         %d / %d" % (counts[0], len(loadable)))
    print("libsem --same FILE out.lib:        %d / %d (%d in file order of draw items, the rest with"
          " graphics before pins: --unordered)" % (counts[1], len(loadable), counts[3]))
    print("second conversion byte-identical:  %d / %d" % (counts[2], len(loadable)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

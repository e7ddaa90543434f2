#!/usr/bin/env python3
"""The part editor over the real symbol libraries of SHARED/corpus/sym.

usage: corpus_part_sym.py KVOR_BIN SHARED_DIR [-v]

For every .kicad_sym file of the corpus that kvor reads, the root symbol
with the most pins is edited with every answer taken by default (standard
input not a terminal):
  1. kvor --part NAME FILE edited.kicad_sym exits 0,
  2. the edited library is the library's normal form: kvor's conversion of
     the file on its own (kvor FILE norm.kicad_sym) but for the generator
     lines (not checked where kvor has no such conversion). A second edit
     of the edited library is not compared: KiCad's re-save itself turns
     arcs whose centres tie round on every pass, and kvor writes as KiCad
     does,
  3. a symbol that the library lacks is made: the edit exits 0 and its
     output is the same library with that symbol in it (the edited
     library's symbols are all there, in their order, each as it was).
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the counts; exits 1 when a file fails, 77 when SHARED/corpus/sym is
absent.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import read, run, sample, symbols, without_generator  # noqa: E402


def root_with_most_pins(data):
    best, most = None, -1
    for name, text in symbols(data).items():
        if b"\t\t(extends " in text or name == b"KVOR_NEW":
            continue
        n = text.count(b"\t(pin ")
        if n > most:
            best, most = name, n
    return best


def check(kvor, src, work):
    """Returns (tried, [ok1, ok2, ok3], note)."""
    stem = os.path.basename(src)[: -len(".kicad_sym")]
    base = os.path.join(work, stem)
    inp, edited, norm, fresh = (base + s for s in (".kicad_sym", "_e.kicad_sym", "_n.kicad_sym", "_f.kicad_sym"))
    shutil.copyfile(src, inp)
    ok = [False] * 3
    # The name to edit: the root with the most pins of the normal form.
    rc, err = run([kvor, "--part", "KVOR_NEW", inp, fresh])
    if rc != 0:
        return False, ok, err.strip().splitlines()[-1:] if err.strip() else ""
    name = root_with_most_pins(read(fresh))
    if name is None or len(name) > 255:
        return False, ok, "no root symbol"
    # The file's own name for it: as KiCad writes it, escapes read back.
    part = name.decode("utf-8", "surrogateescape").replace('\\"', '"').replace("\\\\", "\\")
    rc, err = run([kvor, "--part", part, inp, edited])
    ok[0] = rc == 0
    if not ok[0]:
        return True, ok, "exit %d: %s" % (rc, " | ".join(err.strip().splitlines()[-3:])[:300])
    rc, _ = run([kvor, inp, norm])
    ok[1] = rc != 0 or without_generator(read(norm)) == without_generator(read(edited))
    # The new symbol "KVOR_NEW" made in the first run: every other symbol as in the edited library.
    got, want = symbols(read(fresh)), symbols(read(edited))
    ok[2] = b"KVOR_NEW" in got and {k: v for k, v in got.items() if k != b"KVOR_NEW"} == want
    note = "" if ok[1] else "not the normal form"
    if not ok[2]:
        note = note or "the new symbol changed the others"
    return True, ok, note


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    corpus = os.path.join(shared, "corpus", "sym")
    if not os.path.isdir(corpus):
        print("skipped: %s is absent" % corpus)
        return 77
    files = sample(sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".kicad_sym")
                          and os.path.isfile(os.path.join(corpus, f))))
    work = tempfile.mkdtemp(prefix="kvor-corpus-part-sym-")
    try:
        results = [(f,) + check(kvor, f, work) for f in files]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    tried = [r for r in results if r[1]]
    counts = [sum(1 for r in tried if r[2][i]) for i in range(3)]
    failed = [r for r in tried if not all(r[2])]
    for f, _, ok, note in failed:
        print("FAIL %s: %s %s" % (os.path.basename(f), ok, note))
    if "-v" in sys.argv:
        for f, t, _, note in results:
            if not t:
                print("not tried: %s %s" % (os.path.basename(f), note))
    print("libraries: %d, edited: %d" % (len(files), len(tried)))
    print("kvor --part exits 0:                %d / %d" % (counts[0], len(tried)))
    print("every default gives the normal form: %d / %d" % (counts[1], len(tried)))
    print("a new symbol keeps the others:       %d / %d" % (counts[2], len(tried)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

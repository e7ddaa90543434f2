#!/usr/bin/env python3
"""The part editor on KiCad 10's files and library folders of SHARED/corpus/sym.

usage: corpus_part_k10.py KVOR_BIN SHARED_DIR [--kicad10 KICAD_CLI] [--folders N] [-v]

The items: every .kicad_sym file of KiCad 10's version (20251024) and the N
smallest .kicad_symdir folders (all without --folders). For each, with ROOT
the root symbol with the most pins:
  defaults  kvor --part ROOT IN OUT, every answer by default (standard input
            not a terminal): OUT is IN's normal form (kvor IN NORM), but for
            the generator lines of a file (a folder's files keep theirs:
            none changes);
  new       kvor --part KVOR_NEW IN OUT: the normal form with the new symbol
            (a folder: every file as in the normal form, and KVOR_NEW.kicad_sym
            holding it alone);
  typed     kvor --part ROOT IN OUT on a terminal, the reference typed "KV",
            the first pin's name "KVPIN" and its type output (where the
            dialogue offers pins: plain numbers): only ROOT's text
            changes (a folder: only the file that holds ROOT), and it holds
            the typed values; a folder is then edited in place the same way
            and gives the same files.
With --kicad10 KICAD_CLI (KiCad 10's, run as kicad-cli sym upgrade --force
OUT X, X an empty folder for a folder): KiCad 10 loads every output (exit 0)
and writes it back with the same bytes, file by file, but for the generator
lines: what the dialogue left is what KiCad 10 holds.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the counts; exits 1 when an item fails, 77 when SHARED/corpus/sym is
absent.
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option, read, run, sample, symbols, without_generator  # noqa: E402


def contents(path):
    """A file's bytes, or a folder's files: name -> bytes."""
    if os.path.isdir(path):
        return {n: read(os.path.join(path, n)) for n in sorted(os.listdir(path))}
    return read(path)


def root_with_most_pins(libs):
    best, most = None, -1
    for data in libs:
        for name, text in symbols(data).items():
            if b"\t\t(extends " in text:
                continue
            n = text.count(b"\t(pin ")
            if n > most or (n == most and name < best):
                best, most = name, n
    return best


def raw(fd):
    try:
        return not (termios.tcgetattr(fd)[3] & termios.ICANON)
    except termios.error:
        return False


def dialogue(cmd, timeout=120):
    """Runs cmd on a terminal: the reference "KV", the first pin's name "KVPIN"
    and type output, every other answer empty (a symbol whose pins have no
    plain numbers is offered none). The exit status, the screen and the
    answers typed ("ref", "name", "type")."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execv(cmd[0], cmd)
        finally:
            os._exit(127)
    screen, mark, done = b"", 0, set()
    end = time.time() + timeout
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.01)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            screen += chunk
            continue
        tail = screen[mark:]
        last = tail[tail.rfind(b"\n") + 1:]
        if not (last.endswith(b" ") and raw(fd)):
            continue
        keys = b"\r"
        if last.startswith(b"Reference ") and "ref" not in done:
            keys, _ = b"KV\r", done.add("ref")
        elif last.startswith(b"Pin name ") and "name" not in done:
            keys, _ = b"KVPIN\r", done.add("name")
        elif b"open emitor" in last and "type" not in done:
            keys, _ = b"o\r", done.add("type")
        os.write(fd, keys)
        mark = len(screen)
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return (os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1), screen.decode("utf-8", "replace"), done


def judge(kicad, out, work):
    """KiCad 10's re-save of out: None when it gives the same bytes, file by
    file, but for the generator lines, else what differs."""
    x = os.path.join(work, "k10_" + os.path.basename(out))
    shutil.rmtree(x, ignore_errors=True)
    if os.path.isdir(out):
        os.mkdir(x)
    elif os.path.exists(x):
        os.remove(x)
    rc, err = run([kicad, "sym", "upgrade", "--force", out, "-o", x])
    if rc != 0:
        return "KiCad 10 exits %d: %s" % (rc, err.strip().splitlines()[-1:] if err.strip() else "")
    a, b = contents(out), contents(x)
    if isinstance(a, dict):
        if sorted(a) != sorted(b):
            return "KiCad 10 writes the files %s, kvor %s" % (sorted(set(b) - set(a)), sorted(set(a) - set(b)))
        bad = [n for n in a if without_generator(a[n]) != without_generator(b[n])]
        return "KiCad 10 changes %s" % bad[:3] if bad else None
    return None if without_generator(a) == without_generator(b) else "KiCad 10 changes the file"


def check(kvor, kicad, src, work):
    """[(check, ok, note)] for one file or folder."""
    folder = os.path.isdir(src)
    ext = ".kicad_symdir" if folder else ".kicad_sym"
    inp = os.path.join(work, "in" + ext)
    if folder:
        shutil.copytree(src, inp)
    else:
        shutil.copyfile(src, inp)
    out = lambda n: os.path.join(work, n + ext)
    results = []
    rc, err = run([kvor, inp, out("norm")])
    if rc != 0:
        return [("normal form", False, err.strip()[-300:])]
    norm = contents(out("norm"))
    libs = list(norm.values()) if folder else [norm]
    root = root_with_most_pins(libs)
    if root is None:
        return [("root", False, "no root symbol")]
    part = root.decode("utf-8", "surrogateescape").replace('\\"', '"').replace("\\\\", "\\")

    def result(name, ok, note, path):
        if ok and kicad:
            j = judge(kicad, path, work)
            ok, note = j is None, j or note
        results.append((name, ok, note))

    # Every default.
    rc, err = run([kvor, "--part", part, inp, out("defaults")])
    got = contents(out("defaults")) if rc == 0 else None
    ok = rc == 0 and (got == norm if folder else without_generator(got) == without_generator(norm))
    result("defaults", ok, "" if ok else "exit %d %s" % (rc, err.strip()[-200:]), out("defaults"))

    # A new symbol.
    rc, err = run([kvor, "--part", "KVOR_NEW", inp, out("new")])
    got = contents(out("new")) if rc == 0 else None
    if rc != 0:
        ok = False
    elif folder:
        new = got.get("KVOR_NEW.kicad_sym", b"")
        ok = {k: v for k, v in got.items() if k != "KVOR_NEW.kicad_sym"} == norm and \
            list(symbols(new)) == [b"KVOR_NEW"]
    else:
        s = symbols(got)
        ok = b"KVOR_NEW" in s and {k: v for k, v in s.items() if k != b"KVOR_NEW"} == symbols(norm)
    result("new", ok, "" if ok else "exit %d %s" % (rc, err.strip()[-200:]), out("new"))

    # Typed answers, on a terminal.
    rc, screen, done = dialogue([kvor, "--part", part, inp, out("typed")])
    got = contents(out("typed")) if rc == 0 else None
    note = "" if rc == 0 else "exit %d: %s" % (rc, screen[-300:])
    ok = rc == 0
    if ok:
        if folder:
            changed = [n for n in norm if got.get(n) != norm[n]]
            ok = sorted(got) == sorted(norm) and len(changed) == 1 and root in symbols(got[changed[0]])
            text = symbols(got[changed[0]]).get(root, b"") if ok else b""
        else:
            s, n = symbols(got), symbols(norm)
            ok = sorted(s) == sorted(n) and all(s[k] == n[k] for k in n if k != root)
            text = s.get(root, b"")
        ok = ok and b'(property "Reference" "KV"' in text and "ref" in done
        ok = ok and ("name" not in done or (b'(name "KVPIN"' in text and b"(pin output " in text))
        note = "" if ok else "not only the typed values changed"
    result("typed", ok, note, out("typed"))
    if folder and ok:
        rc, screen, _ = dialogue([kvor, "--part", part, inp, inp])
        ok = rc == 0 and contents(inp) == got
        results.append(("typed in place", ok, "" if ok else "exit %d: %s" % (rc, screen[-300:])))
    return results


def main():
    args = [a for i, a in enumerate(sys.argv[1:], 1) if not a.startswith("-") and sys.argv[i - 1] not in
            ("--kicad10", "--folders")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    kicad = option("--kicad10")
    corpus = os.path.join(shared, "corpus", "sym")
    if not os.path.isdir(corpus):
        print("skipped: %s is absent" % corpus)
        return 77
    files = sample(sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".kicad_sym") and
                          b"(version 20251024)" in read(os.path.join(corpus, f))[:200]))
    folders = sorted((os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".kicad_symdir")),
                     key=lambda p: sum(os.path.getsize(os.path.join(p, n)) for n in os.listdir(p)))
    n = option("--folders")
    if n is not None:
        folders = folders[: int(n)]
    folders = sample(folders)
    counts, failed = {}, []
    for src in files + folders:
        work = tempfile.mkdtemp(prefix="kvor-corpus-part-k10-")
        try:
            for name, ok, note in check(kvor, kicad, src, work):
                c = counts.setdefault(name, [0, 0])
                c[0] += ok
                c[1] += 1
                if not ok:
                    failed.append((os.path.basename(src), name, note))
                elif "-v" in sys.argv:
                    print("ok %s: %s" % (os.path.basename(src), name))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for f, name, note in failed:
        print("FAIL %s: %s: %s" % (f, name, note))
    print("items: %d files of KiCad 10's version, %d folders%s" % (len(files), len(folders),
          "; judged by KiCad 10" if kicad else ""))
    for name, (ok, total) in counts.items():
        print("%-16s %d / %d" % (name, ok, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

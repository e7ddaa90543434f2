#!/usr/bin/env python3
"""KiCad 10's files and library folders of SHARED/corpus/sym.

usage: corpus_k10.py KVOR_BIN SHARED_DIR [--kicad10 KICAD_CLI] [--cache DIR] [--older] [-j N] [-v]

The items: every .kicad_sym file of a version newer than KiCad 9's 20241209
and every .kicad_symdir folder. For each:
  file   kvor IN OUT (its normal form), kvor IN OUT.kicad_symdir (the split);
  folder kvor IN OUT.kicad_symdir (folder to folder), kvor IN OUT.kicad_sym
         (the join).
Without a kicad-cli or cache: every conversion succeeds; the normal form is
a fixed point (converting it again gives the same bytes, a folder the same
files); the join of a file's split is its normal form; the split of a
folder's join is its folder-to-folder form.
With --cache DIR (KiCad 10's outputs: DIR/NAME and DIR/NAME.rc for the forced
re-save of a file or a folder, DIR/NAME.join.kicad_sym and
DIR/NAME.split.kicad_symdir for the join and the split, each with its .rc),
and --kicad10 KICAD_CLI to make those that are missing: where KiCad 10
succeeds, kvor's bytes equal KiCad 10's, file by file; a file whose own
generator lines differ from KiCad's ("kicad_symbol_editor", "10.0") keeps
them, and is compared without those two lines.
With --older as well: every older file of the corpus (20241209 and before)
that KiCad 10 re-saves, split by kvor into a folder (which moves it to KiCad
10's version, as KiCad 10 converts it) and joined again, against KiCad 10's
re-save of the file (DIR/NAME), without the generator lines (kvor's own for
a file it moves to another version).
With a kicad-cli (--kicad10 or the environment's KVOR_KICAD10_CLI): kvor
--kicad 10 over the whole corpus (every .lib of SHARED/corpus/lib with its
.dcm, every .kicad_sym of SHARED/corpus/sym, whatever its version): kvor
--kicad 10 IN OUT.kicad_sym against KiCad 10's sym upgrade (--force for a
.kicad_sym), without the generator lines; and kvor --kicad 10 IN DIR against
KiCad 10's sym export svg (of its own upgrade of a .lib, which it does not
draw as it stands), judged by SHARED/tools/svgcmp.py (skipped without
rsvg-convert, numpy and PIL). KiCad 10's outputs are kept in the cache.
Prints the counts and the first differing line of each output that
differs; exits 1 when any differs or fails, 77 when SHARED/corpus is absent.
"""
import hashlib
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option  # noqa: E402


def run(cmd, cwd=None, timeout=1800):
    t = time.time()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace"), time.time() - t
    except subprocess.TimeoutExpired:
        return -1, "timeout", time.time() - t


def version(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    m = re.search(rb"\(version\s+(\d+)", head)
    return int(m.group(1)) if m else -1


def files_of(path):
    """{name: bytes} of a folder, or {"": bytes} of a file."""
    if os.path.isdir(path):
        out = {}
        for n in sorted(os.listdir(path)):
            p = os.path.join(path, n)
            if os.path.isfile(p):
                with open(p, "rb") as f:
                    out[n] = f.read()
        return out
    with open(path, "rb") as f:
        return {"": f.read()}


GEN = re.compile(rb"^\t\(generator(_version)? .*\n", re.M)


def without_generator(data):
    return GEN.sub(b"", data, count=2)


def first_diff(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b"<end>"
        y = lb[i] if i < len(lb) else b"<end>"
        if x != y:
            return "line %d: kvor %r, KiCad %r" % (i + 1, x[:80], y[:80])
    return "equal"


def compare(mine, theirs, generator_free):
    """None when equal (file by file), else why not."""
    if set(mine) != set(theirs):
        only_k = sorted(set(mine) - set(theirs))[:3]
        only_c = sorted(set(theirs) - set(mine))[:3]
        return "files differ: only kvor %s, only KiCad %s" % (only_k, only_c)
    bad = []
    for n in sorted(mine):
        a, b = mine[n], theirs[n]
        if generator_free:
            a, b = without_generator(a), without_generator(b)
        if a != b:
            bad.append(n)
    if not bad:
        return None
    n = bad[0]
    a, b = mine[n], theirs[n]
    if generator_free:
        a, b = without_generator(a), without_generator(b)
    return "%d of %d files differ; first %s %s" % (len(bad), len(mine), n or "(file)", first_diff(a, b))


class Kicad:
    """KiCad 10's outputs in the cache, made with kicad-cli where missing."""

    def __init__(self, cli, cache):
        self.cli, self.cache = cli, cache
        self.pictures = [0, 0]  # passing, total of the --kicad 10 pictures

    def get(self, key, src, out_kind, work):
        """(rc, outputs) for src converted to out_kind ("file" or "folder"); rc None when not known."""
        base = os.path.join(self.cache, key)
        if not os.path.exists(base + ".rc"):
            if not self.cli:
                return None, None
            d = tempfile.mkdtemp(dir=work)
            out = os.path.join(d, "out.kicad_symdir" if out_kind == "folder" else "out.kicad_sym")
            if out_kind == "folder":
                os.mkdir(out)
            rc, _, _ = run([self.cli, "sym", "upgrade", "--force", src, "-o", out], cwd=d)
            if rc == 0 and os.path.exists(out):
                if os.path.isdir(out):
                    shutil.copytree(out, base + ".tmp")
                else:
                    shutil.copyfile(out, base + ".tmp")
                os.replace(base + ".tmp", base)
            with open(base + ".rc", "w") as f:
                f.write("%d\n" % rc)
        with open(base + ".rc") as f:
            rc = int(f.read().split()[0])
        return rc, (files_of(base) if rc == 0 and os.path.exists(base) else None)


def check(kvor, kicad, item, work):
    """(name, [(check, result)]) with result None for a pass, "skip: ..." or what failed."""
    name = os.path.basename(item)
    is_dir = os.path.isdir(item)
    d = tempfile.mkdtemp(dir=work)
    results = []
    gen_free = False
    if not is_dir:
        with open(item, "rb") as f:
            head = f.read(4096)
        gen_free = b'(generator "kicad_symbol_editor")\n\t(generator_version "10.0")' not in head

    def kv(args):
        rc, log, sec = run([kvor] + args, cwd=d)
        return rc, log, sec

    # The normal form (a file) or folder to folder.
    norm = os.path.join(d, "norm.kicad_symdir" if is_dir else "norm.kicad_sym")
    rc, log, sec = kv([item, norm])
    if rc != 0:
        results.append(("normal", "kvor failed: " + log.strip().splitlines()[-1] if log.strip() else "kvor failed"))
        return name, results, sec
    mine = files_of(norm)
    again = os.path.join(d, "again.kicad_symdir" if is_dir else "again.kicad_sym")
    rc2, log2, _ = kv([norm, again])
    results.append(("fixed point", None if rc2 == 0 and files_of(again) == mine else "changes again: " + log2[-200:]))
    # The split of a file, the join of a folder.
    other = os.path.join(d, "other.kicad_sym" if is_dir else "other.kicad_symdir")
    rc3, log3, _ = kv([item, other])
    if rc3 != 0:
        results.append(("join" if is_dir else "split", "kvor failed: " + log3[-200:]))
    else:
        back = os.path.join(d, "back.kicad_symdir" if is_dir else "back.kicad_sym")
        rc4, log4, _ = kv([other, back])
        ok = rc4 == 0 and files_of(back) == mine
        results.append(("split of the join" if is_dir else "join of the split",
                        None if ok else "differs from the normal form: " + log4[-200:]))
    if kicad:
        rc, theirs = kicad.get(name, item, "folder" if is_dir else "file", work)
        if rc is None:
            results.append(("KiCad 10 re-save", "skip: not in the cache"))
        elif rc != 0:
            results.append(("KiCad 10 re-save", "skip: KiCad 10 refuses it (%d)" % rc))
        else:
            results.append(("KiCad 10 re-save", compare(mine, theirs, gen_free)))
        key = name + (".join.kicad_sym" if is_dir else ".split.kicad_symdir")
        rc, theirs = kicad.get(key, item, "file" if is_dir else "folder", work)
        what = "KiCad 10 join" if is_dir else "KiCad 10 split"
        if rc is None:
            results.append((what, "skip: not in the cache"))
        elif rc != 0:
            results.append((what, "skip: KiCad 10 refuses it (%d)" % rc))
        elif rc3 != 0:
            results.append((what, "kvor failed"))
        else:
            results.append((what, compare(files_of(other), theirs, gen_free)))
    shutil.rmtree(d, ignore_errors=True)
    return name, results, sec


def k10_outputs(kicad, src, dcm, work):
    """KiCad 10's upgrade (bytes, or None where it refuses) and the folder of
    its pictures (or None) for src (with dcm beside it), kept in the cache
    under the hash of the inputs."""
    h = hashlib.sha256()
    for f in (src, dcm):
        if f:
            with open(f, "rb") as fh:
                h.update(fh.read())
    base = os.path.join(kicad.cache, "all-" + h.hexdigest()[:24])
    if not os.path.exists(base + ".rc"):
        if not kicad.cli:
            return "absent", None
        d = tempfile.mkdtemp(dir=work)
        local = os.path.join(d, os.path.basename(src))
        shutil.copyfile(src, local)
        if dcm:
            shutil.copyfile(dcm, os.path.join(d, os.path.basename(dcm)))
        up = os.path.join(d, "up.kicad_sym")
        force = [] if src.lower().endswith(".lib") else ["--force"]
        rc, _, _ = run([kicad.cli, "sym", "upgrade"] + force + [local, "-o", up], cwd=d)
        if rc == 0 and os.path.exists(up):
            shutil.copyfile(up, base + ".kicad_sym")
        pics = os.path.join(d, "pics")
        os.mkdir(pics)
        drawn = up if src.lower().endswith(".lib") else local
        rc2 = -2
        if os.path.exists(drawn):
            rc2, _, _ = run([kicad.cli, "sym", "export", "svg", drawn, "-o", pics], cwd=d)
            if rc2 == 0:
                shutil.rmtree(base + ".svg", ignore_errors=True)
                shutil.copytree(pics, base + ".svg")
        shutil.rmtree(d, ignore_errors=True)
        with open(base + ".rc", "w") as f:
            f.write("%d %d\n" % (rc, rc2))
    with open(base + ".rc") as f:
        rc, rc2 = (int(v) for v in f.read().split())
    up = None
    if rc == 0 and os.path.exists(base + ".kicad_sym"):
        with open(base + ".kicad_sym", "rb") as f:
            up = f.read()
    return up, (base + ".svg" if rc2 == 0 and os.path.isdir(base + ".svg") else None)


def check_as_10(kvor, kicad, svgcmp, item, work):
    """(name, [(check, result)]) for kvor --kicad 10 against KiCad 10 on any corpus file."""
    name = os.path.basename(item)
    dcm = item[:-4] + ".dcm" if item.lower().endswith(".lib") and os.path.exists(item[:-4] + ".dcm") else None
    theirs, pics = k10_outputs(kicad, item, dcm, work)
    results = []
    if theirs == "absent":
        return name, [("--kicad 10 re-save", "skip: not in the cache"), ("--kicad 10 pictures", "skip: not in the cache")], 0
    d = tempfile.mkdtemp(dir=work)
    local = os.path.join(d, name)
    shutil.copyfile(item, local)
    if dcm:
        shutil.copyfile(dcm, os.path.join(d, os.path.basename(dcm)))
    out = os.path.join(d, "out.kicad_sym")
    rc, log, sec = run([kvor, "--kicad", "10", local, out], cwd=d)
    if theirs is None:
        results.append(("--kicad 10 re-save", "skip: KiCad 10 refuses it"))
    elif rc != 0:
        results.append(("--kicad 10 re-save", "kvor failed: " + (log.strip().splitlines() or [""])[-1][:200]))
    else:
        results.append(("--kicad 10 re-save", compare({"": files_of(out)[""]}, {"": theirs}, True)))
    if svgcmp:
        if pics is None:
            results.append(("--kicad 10 pictures", "skip: KiCad 10 draws none"))
        else:
            mine = os.path.join(d, "pics")
            os.mkdir(mine)
            rc, log, _ = run([kvor, "--kicad", "10", local, mine], cwd=d)
            if rc != 0:
                results.append(("--kicad 10 pictures", "kvor failed: " + (log.strip().splitlines() or [""])[-1][:200]))
            else:
                rc2, res, _ = run(["/usr/bin/python3", svgcmp, mine, pics, "--show", "3"])
                m = re.search(r"svgcmp: (\d+)/(\d+) pictures pass", res)
                if not m:
                    results.append(("--kicad 10 pictures", "svgcmp failed: " + res[-200:]))
                else:
                    p_, t_ = int(m.group(1)), int(m.group(2))
                    kicad.pictures[0] += p_
                    kicad.pictures[1] += t_
                    results.append(("--kicad 10 pictures", None if p_ == t_ else "%d/%d pictures pass; %s" % (
                        p_, t_, " | ".join(l for l in res.splitlines() if not l.startswith("svgcmp:"))[:300])))
    shutil.rmtree(d, ignore_errors=True)
    return name, results, sec


def check_older(kvor, kicad, item, work):
    """(name, [(check, result)]) for an older file converted to KiCad 10's form through a folder."""
    name = os.path.basename(item)
    rc, theirs = kicad.get(name, item, "file", work)
    if rc is None:
        return name, [("older via a folder", "skip: not in the cache")], 0
    if rc != 0:
        return name, [("older via a folder", "skip: KiCad 10 refuses it (%d)" % rc)], 0
    d = tempfile.mkdtemp(dir=work)
    res = None
    rc1, log1, sec = run([kvor, item, os.path.join(d, "s.kicad_symdir")], cwd=d)
    if rc1 != 0:
        res = "split failed: " + (log1.strip().splitlines() or [""])[-1][:200]
    elif not os.listdir(os.path.join(d, "s.kicad_symdir")):
        res = "skip: a library without symbols (its folder is empty, which KiCad 10 cannot read either)"
    else:
        rc2, log2, _ = run([kvor, "s.kicad_symdir", "j.kicad_sym"], cwd=d)
        if rc2 != 0:
            res = "join failed: " + (log2.strip().splitlines() or [""])[-1][:200]
        else:
            res = compare(files_of(os.path.join(d, "j.kicad_sym")), theirs, True)
    shutil.rmtree(d, ignore_errors=True)
    return name, [("older via a folder", res)], sec


def main():
    cli = option("--kicad10", os.environ.get("KVOR_KICAD10_CLI"))
    cache = option("--cache")
    jobs = int(option("-j", "4"))
    verbose = "-v" in sys.argv
    older = "--older" in sys.argv
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    corpus = os.path.abspath(os.path.join(shared, "corpus", "sym"))
    if not os.path.isdir(corpus):
        print("skipped: %s is absent" % corpus)
        return 77
    items = []
    for n in sorted(os.listdir(corpus)):
        p = os.path.join(corpus, n)
        if n.endswith(".kicad_symdir") and os.path.isdir(p):
            items.append(p)
        elif n.endswith(".kicad_sym") and os.path.isfile(p) and version(p) > 20241209:
            items.append(p)
    kicad = None
    if cache or cli:
        cache = cache or os.path.join(tempfile.gettempdir(), "kvor-k10cache")
        os.makedirs(cache, exist_ok=True)
        kicad = Kicad(os.path.abspath(cli) if cli else None, cache)
    work = tempfile.mkdtemp(prefix="kvor-k10-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda i: check(kvor, kicad, i, work), items))
            if older and kicad:
                olds = [os.path.join(corpus, n) for n in sorted(os.listdir(corpus))
                        if n.endswith(".kicad_sym") and os.path.isfile(os.path.join(corpus, n))
                        and version(os.path.join(corpus, n)) <= 20241209]
                results += list(pool.map(lambda i: check_older(kvor, kicad, i, work), olds))
            if kicad:
                # kvor --kicad 10 over the whole corpus (what the cache holds, without a kicad-cli).
                svgcmp = os.path.join(shared, "tools", "svgcmp.py")
                if (not shutil.which("rsvg-convert") or not os.path.exists(svgcmp) or
                        run(["/usr/bin/python3", "-c", "import numpy, PIL"])[0] != 0):
                    svgcmp = None
                alls = [os.path.join(corpus, n) for n in sorted(os.listdir(corpus))
                        if n.endswith(".kicad_sym") and os.path.isfile(os.path.join(corpus, n))]
                libdir = os.path.join(shared, "corpus", "lib")
                if os.path.isdir(libdir):
                    alls += [os.path.join(libdir, n) for n in sorted(os.listdir(libdir)) if n.lower().endswith(".lib")]
                results += list(pool.map(lambda i: check_as_10(kvor, kicad, svgcmp, i, work), alls))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    counts = {}
    failed = 0
    for name, res, sec in results:
        for what, r in res:
            c = counts.setdefault(what, [0, 0, 0])
            if r is None:
                c[0] += 1
            elif r.startswith("skip"):
                c[2] += 1
                if verbose:
                    print("%s: %s: %s" % (name, what, r))
            else:
                c[1] += 1
                failed += 1
                print("%s: %s: %s" % (name, what, r))
        if verbose:
            print("%s: %.2f s" % (name, sec))
    print("%d items (%d files of a version newer than 20241209, %d folders)" %
          (len(items), sum(1 for i in items if os.path.isfile(i)), sum(1 for i in items if os.path.isdir(i))))
    for what in sorted(counts):
        same, differ, skip = counts[what]
        print("  %-20s %d equal, %d differ, %d skipped" % (what, same, differ, skip))
    if kicad and kicad.pictures[1]:
        print("  --kicad 10 pictures: svgcmp %d/%d pictures pass" % tuple(kicad.pictures))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Conversion of the real libraries of SHARED/corpus/lib to .kicad_sym.

usage: corpus_sym.py KVOR_BIN SHARED_DIR [--kicad KICAD_CLI] [--cache DIR]
                     [--kicad-only] [-j N] [-v]

Each library is copied, with the .dcm of the same base name when there is
one, into a directory of its own and converted by kvor FILE out.kicad_sym.

Without a kicad-cli (--kicad or the environment's KVOR_KICAD_CLI):
  every library that kvor converts to the legacy form it also converts to
  .kicad_sym, and the output is well formed (lists balanced, strings closed).
With one:
  1. kicad-cli sym upgrade FILE -o ref.kicad_sym; where KiCad converts the
     library, kvor's output equals KiCad's apart from the lines
     (generator ...) and (generator_version ...);
  2. KiCad's forced re-save of kvor's output equals its forced re-save of its
     own upgrade.
KiCad takes minutes on some libraries, so its outputs are kept in a cache
directory (--cache, default /tmp/kvor-symcache) under the hash of the inputs.
--kicad-only fills the cache and compares nothing.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the counts and the first differing line of each file that differs;
exits 1 when any file fails, 77 when SHARED/corpus is absent.
"""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option, sample  # noqa: E402


def flag(name):
    if name in sys.argv:
        sys.argv.remove(name)
        return True
    return False


def run(cmd, timeout=1800, env=None, cwd=None):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                           env=env, cwd=cwd)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "timeout"


class Kicad:
    """kicad-cli with the libraries it was unpacked with, and its cache."""

    def __init__(self, cli, cache):
        self.cli = os.path.abspath(cli)
        self.cache = cache
        os.makedirs(cache, exist_ok=True)
        self.env = dict(os.environ)
        usr = os.path.dirname(os.path.dirname(self.cli))
        libs = [os.path.join(usr, "lib", "x86_64-linux-gnu"), os.path.join(usr, "lib")]
        old = self.env.get("LD_LIBRARY_PATH")
        self.env["LD_LIBRARY_PATH"] = ":".join(libs + ([old] if old else []))

    def _run(self, key, args, out_name, work):
        """Runs kicad-cli once per key; returns (exit status, output bytes or None, seconds)."""
        base = os.path.join(self.cache, key)
        if os.path.exists(base + ".rc"):
            with open(base + ".rc") as f:
                rc, sec = f.read().split()
            out = None
            if os.path.exists(base + ".kicad_sym"):
                with open(base + ".kicad_sym", "rb") as f:
                    out = f.read()
            return int(rc), out, float(sec)
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        out_path = os.path.join(work, out_name)
        t = time.time()
        rc, log = run([self.cli] + args + ["-o", out_path], env=env, cwd=work)
        sec = time.time() - t
        out = None
        if rc == 0 and os.path.exists(out_path):
            with open(out_path, "rb") as f:
                out = f.read()
            with open(base + ".kicad_sym.tmp", "wb") as f:
                f.write(out)
            os.replace(base + ".kicad_sym.tmp", base + ".kicad_sym")
        with open(base + ".log", "w") as f:
            f.write(log)
        with open(base + ".rc", "w") as f:
            f.write("%d %.3f\n" % (rc, sec))
        return rc, out, sec

    def upgrade(self, lib_path, dcm_path, stem, work):
        h = hashlib.sha256(b"upgrade\0")
        for p in (lib_path, dcm_path):
            h.update(b"\0")
            if p:
                with open(p, "rb") as f:
                    h.update(f.read())
        d = os.path.join(work, "kicad")
        os.makedirs(d, exist_ok=True)
        shutil.copyfile(lib_path, os.path.join(d, stem + ".lib"))
        if dcm_path:
            shutil.copyfile(dcm_path, os.path.join(d, stem + ".dcm"))
        return self._run(h.hexdigest()[:24], ["sym", "upgrade", stem + ".lib"], "ref.kicad_sym", d)

    def resave(self, sym_bytes, work):
        key = "re-" + hashlib.sha256(sym_bytes).hexdigest()[:24]
        d = os.path.join(work, key)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "in.kicad_sym"), "wb") as f:
            f.write(sym_bytes)
        return self._run(key, ["sym", "upgrade", "--force", "in.kicad_sym"], "re.kicad_sym", d)


# The corpus libraries that KiCad 9 refuses to upgrade although kvor reads
# them (a pin shape "gt"), for the runs without a kicad-cli. The
# documentation file of SparkFun-RF, which KiCad refuses too, kvor reads
# as far as it can, with warnings.
KICAD_REFUSES = {"INTI-CMNB__KiBot__l9.lib"}


def well_formed(data):
    """None when lists are balanced outside strings and every string is closed, else why not."""
    depth, i, n, line = 0, 0, len(data), 1
    while i < n:
        c = data[i]
        if c == 0x22:
            i += 1
            while i < n and data[i] != 0x22:
                if data[i] == 0x5C:
                    i += 1
                elif data[i] == 0x0A:
                    return "line %d: string not closed on its line" % line
                i += 1
            if i >= n:
                return "line %d: string not closed" % line
        elif c == 0x28:
            depth += 1
        elif c == 0x29:
            depth -= 1
            if depth < 0:
                return "line %d: ')' without '('" % line
        elif c == 0x0A:
            line += 1
        i += 1
    if depth != 0:
        return "%d lists not closed" % depth
    if not data.endswith(b")\n"):
        return "does not end with ')\\n'"
    return None


def without_generator(data):
    return [ln for ln in data.split(b"\n")
            if not ln.startswith(b"\t(generator ") and not ln.startswith(b"\t(generator_version ")]


def first_difference(a, b):
    la, lb = without_generator(a), without_generator(b)
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b"<end of file>"
        y = lb[i] if i < len(lb) else b"<end of file>"
        if x != y:
            # Line numbers count the generator lines, which both files have.
            return "line %d: kvor %r, KiCad %r" % (i + 3 if i >= 2 else i + 1, x[:160], y[:160])
    return None


def check(kvor, kicad, kicad_only, src, work):
    """Returns a dict of what was found for one library."""
    stem = os.path.basename(src)[:-4].replace(".", "_")
    d = tempfile.mkdtemp(dir=work)
    dcm = src[:-4] + ".dcm"
    dcm = dcm if os.path.exists(dcm) else None
    r = {"dcm": dcm is not None}
    if kicad:
        rc, ref, sec = kicad.upgrade(src, dcm, stem, d)
        r["kicad_rc"], r["kicad_sec"] = rc, sec
        r["kicad_ok"] = rc == 0 and ref is not None
        if kicad_only:
            if r["kicad_ok"]:
                kicad.resave(ref, d)
            return r
    inp = os.path.join(d, stem + ".lib")
    shutil.copyfile(src, inp)
    if dcm:
        shutil.copyfile(dcm, os.path.join(d, stem + ".dcm"))
    legacy_rc, _ = run([kvor, inp, os.path.join(d, "out.lib")])
    r["legacy_ok"] = legacy_rc == 0
    out = os.path.join(d, "out.kicad_sym")
    t = time.time()
    rc, log = run([kvor, inp, out])
    r["kvor_sec"] = time.time() - t
    r["kvor_rc"], r["kvor_log"] = rc, log.strip()
    data = None
    if rc == 0 and os.path.exists(out):
        with open(out, "rb") as f:
            data = f.read()
    r["kvor_ok"] = data is not None
    r["form"] = well_formed(data) if data is not None else None
    if kicad and r["kicad_ok"] and data is not None:
        r["diff"] = first_difference(data, ref)
        rc1, re_kvor, _ = kicad.resave(data, d)
        rc2, re_ref, _ = kicad.resave(ref, d)
        r["resave"] = re_kvor is not None and re_kvor == re_ref
    shutil.rmtree(d, ignore_errors=True)
    return r


def main():
    cli = option("--kicad", os.environ.get("KVOR_KICAD_CLI"))
    cache = option("--cache", "/tmp/kvor-symcache")
    jobs = int(option("-j", "6"))
    kicad_only = flag("--kicad-only")
    verbose = flag("-v")
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), args[1]
    corpus = os.path.join(shared, "corpus", "lib")
    if not os.path.isdir(corpus):
        print("skipped: %s is absent" % corpus)
        return 77
    kicad = Kicad(cli, cache) if cli else None
    files = sample(sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.lower().endswith(".lib")))
    # The largest first, so that KiCad's slow files do not come last.
    files.sort(key=lambda f: (-os.path.getsize(f), f))
    work = tempfile.mkdtemp(prefix="kvor-corpus-sym-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda f: (f, check(kvor, kicad, kicad_only, f, work)), files))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results.sort()
    name = lambda f: os.path.basename(f)
    if kicad_only:
        ok = sum(1 for _, r in results if r["kicad_ok"])
        print("libraries: %d, converted by KiCad: %d" % (len(results), ok))
        return 0
    fail = False
    for f, r in results:
        # What KiCad refuses kvor refuses too; the rest that kvor reads it converts.
        refused = not r["kicad_ok"] if kicad else name(f) in KICAD_REFUSES
        if r["legacy_ok"] and not r["kvor_ok"] and not refused:
            fail = True
            print("FAIL %s: kvor exit %d: %s" % (name(f), r["kvor_rc"], r["kvor_log"][-400:]))
        if r["form"]:
            fail = True
            print("FAIL %s: not well formed: %s" % (name(f), r["form"]))
    print("libraries: %d (%d with a .dcm)" % (len(results), sum(1 for _, r in results if r["dcm"])))
    print("converted to the legacy form by kvor: %d" % sum(1 for _, r in results if r["legacy_ok"]))
    print("converted to .kicad_sym by kvor:      %d" % sum(1 for _, r in results if r["kvor_ok"]))
    if kicad:
        conv = [(f, r) for f, r in results if r["kicad_ok"]]
        same = [(f, r) for f, r in conv if r.get("diff") is None and r["kvor_ok"]]
        resave = [(f, r) for f, r in conv if r.get("resave")]
        for f, r in conv:
            if not r["kvor_ok"]:
                fail = True
                print("DIFF %s: kvor exit %d: %s" % (name(f), r["kvor_rc"], r["kvor_log"][-300:]))
            elif r.get("diff"):
                fail = True
                print("DIFF %s: %s%s" % (name(f), r["diff"], "" if r.get("resave") else " (re-save differs too)"))
        for f, r in results:
            if not r["kicad_ok"] and r["kvor_ok"]:
                print("note %s: KiCad refuses it (exit %d); kvor converts it, with warnings" % (name(f), r["kicad_rc"]))
            elif not r["kicad_ok"] and verbose:
                print("note %s: refused by KiCad (exit %d) and by kvor" % (name(f), r["kicad_rc"]))
        print("converted by KiCad:                   %d" % len(conv))
        print("identical with KiCad's upgrade:       %d / %d" % (len(same), len(conv)))
        print("re-save equal to KiCad's re-save:     %d / %d" % (len(resave), len(conv)))
        ks = sum(r["kicad_sec"] for _, r in conv)
        vs = sum(r["kvor_sec"] for _, r in conv)
        print("time: KiCad %.1f s, kvor %.2f s over those files" % (ks, vs))
    return 1 if fail else 0


if __name__ == "__main__":
    sys.exit(main())

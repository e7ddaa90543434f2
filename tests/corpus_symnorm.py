#!/usr/bin/env python3
"""Normalisation of the real symbol libraries of SHARED/corpus/sym (.kicad_sym).

usage: corpus_symnorm.py KVOR_BIN SHARED_DIR [--kicad KICAD_CLI] [--cache DIR] [-j N] [-v]

Over every .kicad_sym file of the corpus (SOURCES.tsv gives its version and
what KiCad 9 does with it, the kicad9 column), each in a directory of its own:
  - kvor FILE out.kicad_sym; a file KiCad 9 refuses (`refused`) is refused,
    exit 1, the output (a file that exists) untouched; every other one is
    converted, and the output is well formed (lists balanced, strings
    closed), converts again to the same bytes and passes --check;
  - kvor --check over every file that KiCad 9 saves unchanged (`same`), all in
    one run: exit 0, nothing printed;
  - kvor --in-place over every file older than 20241209, all in one run: exit
    1, every file left byte for byte as it was, each named with the line of
    its version.
With KiCad 9's forced re-saves (--cache DIR holding NAME and NAME.rc for
each corpus file, as /work/cache/k9run.sh writes them; with --kicad
KICAD_CLI, or the environment's KVOR_KICAD_CLI, the missing ones are made and
kept there): kvor's output equals KiCad's re-save but for the generator lines,
which are kvor's for a file older than 20241209 and the file's own for one of
20241209.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Prints the counts and the first differing line of each file that differs;
exits 1 when any check fails, 77 when SHARED/corpus/sym is absent.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option, sample  # noqa: E402
from corpus_sym import well_formed  # noqa: E402

KICAD9 = 20241209
# Files whose normal form KiCad 9 itself changes when it re-saves it: two arcs
# whose centres, as KiCad computes them from the points it read, tie; it
# sorts them before it writes their mid-points anew, and from the rewritten
# points the tie breaks the other way. kvor's first pass equals KiCad's first
# re-save and its second pass KiCad's second, which is the fixed point.
# Checked with kicad-cli 9.0.8 (its re-save of its own re-save differs from
# the first, and kvor's two passes equal KiCad's two).
KICAD_SECOND_PASS = {
    "CDFER__JLCPCB-Kicad-Library__JLCPCB-Kicad-Symbols__JLCPCB-Diode-Packages.kicad_sym",
    "CDFER__JLCPCB-Kicad-Library__jlcpcb-diodes.kicad_sym",
    "Digi-Key__digikey-kicad-library__digikey-symbols__dk_Humidity-Moisture-Sensors.kicad_sym",
}
KVOR_GENERATOR = [b'\t(generator "kvor")', b'\t(generator_version "1.40")']


def run(cmd, cwd=None, env=None, timeout=900):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, env=env, timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sources(corpus):
    """name -> row (dict) of SOURCES.tsv, for the files (not the folders)."""
    rows = {}
    with open(os.path.join(corpus, "SOURCES.tsv"), encoding="utf-8") as f:
        head = f.readline().rstrip("\n").split("\t")
        for line in f:
            r = dict(zip(head, line.rstrip("\n").split("\t")))
            if os.path.isfile(os.path.join(corpus, r["file"])):
                rows[r["file"]] = r
    return rows


def version_of(row):
    try:
        return int(row["version"])
    except ValueError:
        return -1


class Resaves:
    """KiCad 9's forced re-saves of the corpus files, by name."""

    def __init__(self, cache, cli):
        self.cache, self.cli = cache, cli
        os.makedirs(cache, exist_ok=True)

    def get(self, src, work):
        """(exit status, bytes or None), or None when neither cached nor makeable."""
        out = os.path.join(self.cache, os.path.basename(src))
        if not os.path.exists(out + ".rc"):
            if not self.cli:
                return None
            usr = os.path.dirname(os.path.dirname(os.path.abspath(self.cli)))
            home = os.path.join(work, "home")
            os.makedirs(home, exist_ok=True)
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       LD_LIBRARY_PATH=os.path.join(usr, "lib", "x86_64-linux-gnu") + ":" + os.path.join(usr, "lib"))
            # One output per file: the re-saves run side by side, and KiCad
            # refuses to write over a file that is there.
            tmp = os.path.join(work, "k9-" + os.path.basename(src))
            if os.path.exists(tmp):
                os.remove(tmp)
            rc, _, _ = run([self.cli, "sym", "upgrade", "--force", src, "-o", tmp], cwd=work, env=env, timeout=1800)
            if rc == 0 and os.path.exists(tmp):
                shutil.copyfile(tmp, out + ".tmp")
                os.replace(out + ".tmp", out)
            with open(out + ".rc", "w") as f:
                f.write("%d\n" % rc)
        with open(out + ".rc") as f:
            rc = int(f.read().split()[0])
        return rc, read(out) if rc == 0 and os.path.exists(out) else None


def header_lines(data):
    """The generator lines of a file in KiCad 9's layout (lines 3 and 4, or 3 alone)."""
    lines = data.split(b"\n")
    return [ln for ln in lines[2:4] if ln.startswith(b"\t(generator ") or ln.startswith(b"\t(generator_version ")]


def compare(got, want, own):
    """None when got is want apart from the generator lines, which must be own; else why not."""
    g, w = got.split(b"\n"), want.split(b"\n")
    gh, wh = header_lines(got), header_lines(want)
    if gh != own:
        return "generator lines %r, expected %r" % (gh, own)
    g = g[:2] + g[2 + len(gh):]
    w = w[:2] + w[2 + len(wh):]
    for i in range(max(len(g), len(w))):
        x = g[i] if i < len(g) else b"<end of file>"
        y = w[i] if i < len(w) else b"<end of file>"
        if x != y:
            n = i + 1 if i < 2 else i + 1 + len(gh)
            return "line %d: kvor %r, KiCad %r" % (n, x[:160], y[:160])
    return None


def own_generator(src_data):
    """The generator lines that a file of KiCad 9's version keeps, in KiCad's form (quoted)."""
    head = src_data[:4096]
    atom = rb'("(?:[^"\\]|\\.)*"|[^\s()"]+)'
    own = []
    for key in (b"generator", b"generator_version"):
        m = re.search(rb"\(" + key + rb"\s+" + atom + rb"\s*\)", head)
        if m:
            v = m.group(1)
            own.append(b"\t(" + key + b" " + (v if v.startswith(b'"') else b'"' + v + b'"') + b")")
    return own if own and own[0].startswith(b"\t(generator ") else KVOR_GENERATOR


def check(kvor, resaves, row, src, work):
    r = {"name": row["file"], "version": version_of(row), "kicad9": row["kicad9"], "fail": []}
    d = tempfile.mkdtemp(dir=work)
    inp = os.path.join(d, "in.kicad_sym")
    shutil.copyfile(src, inp)
    out = os.path.join(d, "out.kicad_sym")
    # A file of a version newer than KiCad 9's is KiCad 10's: its normal form
    # is checked against KiCad 10 by corpus_k10.py; here only as a fixed point.
    newer = r["version"] > KICAD9
    refused = row["kicad9"] == "refused" and not newer
    if refused:
        with open(out, "wb") as f:
            f.write(b"keep\n")
    rc, _, err = run([kvor, "in.kicad_sym", "out.kicad_sym"], cwd=d)
    r["rc"] = rc
    data = read(out) if os.path.exists(out) else None
    if refused:
        if rc != 1 or data != b"keep\n":
            r["fail"].append("KiCad 9 refuses it; kvor exit %d, output %s" %
                             (rc, "untouched" if data == b"keep\n" else "changed"))
        r["converted"] = False
    elif rc != 0 or data is None:
        r["fail"].append("kvor exit %d: %s" % (rc, err.strip()[-400:]))
        r["converted"] = False
    else:
        r["converted"] = True
        form = well_formed(data)
        if form:
            r["fail"].append("not well formed: " + form)
        rc2, again, err2 = run([kvor, "out.kicad_sym"], cwd=d)
        fixed = "out.kicad_sym"
        if rc2 == 0 and again != data and row["file"] in KICAD_SECOND_PASS:
            # KiCad's own re-save of its re-save differs here too; the
            # second pass must be the fixed point.
            with open(os.path.join(d, "again.kicad_sym"), "wb") as f:
                f.write(again)
            rc2, third, err2 = run([kvor, "again.kicad_sym"], cwd=d)
            r["second_pass"] = True
            fixed = "again.kicad_sym"
            if rc2 != 0 or third != again:
                r["fail"].append("the second pass is no fixed point: exit %d" % rc2)
        elif rc2 != 0 or again != data:
            r["fail"].append("converted again: exit %d, %s" % (rc2, "same bytes" if again == data else "other bytes"))
        rc3, cout, cerr = run([kvor, "--check", fixed], cwd=d)
        if rc3 != 0 or cout or cerr:
            r["fail"].append("--check on the output: exit %d %r %r" % (rc3, cout[:80], cerr[:200]))
    if resaves and not newer:
        got = resaves.get(src, d)
        if got is None:
            r["kicad"] = None
        else:
            krc, kdata = got
            r["kicad"] = krc
            if (krc == 0) == refused:
                r["fail"].append("SOURCES.tsv says %s, KiCad 9 exit %d" % (row["kicad9"], krc))
            if kdata is not None:
                r["kicad_bytes"] = kdata
            if kdata is not None and r["converted"]:
                own = KVOR_GENERATOR if r["version"] < KICAD9 else own_generator(read(src))
                r["diff"] = compare(data, kdata, own)
    shutil.rmtree(d, ignore_errors=True)
    return r


def word(name):
    """A file name as kvor writes it into a shell command: quoted unless it is plain."""
    if re.fullmatch(r"[A-Za-z0-9+,\-./:=@_]+", name) and not name.startswith("-"):
        return name
    return "'" + name.replace("'", "'\\''") + "'"


def files_run(kvor, mode, names, corpus, work):
    """kvor MODE over copies of the corpus files named, in one run: (status, stdout, stderr, changed names)."""
    d = tempfile.mkdtemp(dir=work)
    for n in names:
        shutil.copyfile(os.path.join(corpus, n), os.path.join(d, n))
    rc, out, err = run([kvor, mode] + names, cwd=d)
    changed = [n for n in names if read(os.path.join(d, n)) != read(os.path.join(corpus, n))]
    if sorted(os.listdir(d)) != sorted(names):
        changed.append("<files made: %s>" % sorted(set(os.listdir(d)) - set(names)))
    shutil.rmtree(d, ignore_errors=True)
    return rc, out.decode("utf-8", "replace"), err, changed


def main():
    cli = option("--kicad", os.environ.get("KVOR_KICAD_CLI"))
    cache = option("--cache")
    jobs = int(option("-j", "6"))
    verbose = "-v" in sys.argv
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if len(args) < 2:
        print(__doc__)
        return 2
    kvor, shared = os.path.abspath(args[0]), os.path.abspath(args[1])
    corpus = os.path.join(shared, "corpus", "sym")
    if not os.path.isfile(os.path.join(corpus, "SOURCES.tsv")):
        print("skipped: %s is absent" % corpus)
        return 77
    rows = sources(corpus)
    rows = {n: rows[n] for n in sample(sorted(rows), corpus)}
    resaves = Resaves(cache or "/tmp/kvor-k9-resaves", cli) if (cache or cli) else None
    names = sorted(rows, key=lambda n: (-os.path.getsize(os.path.join(corpus, n)), n))
    work = tempfile.mkdtemp(prefix="kvor-corpus-symnorm-")
    fail = False
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda n: check(kvor, resaves, rows[n], os.path.join(corpus, n), work), names))
        same = sorted(n for n in rows if rows[n]["kicad9"] == "same")
        older = sorted(n for n in rows if 0 <= version_of(rows[n]) < KICAD9 and rows[n]["kicad9"] != "refused")
        crc, cout, cerr, cchanged = files_run(kvor, "--check", same, corpus, work)
        irc, iout, ierr, ichanged = files_run(kvor, "--in-place", older, corpus, work)
        # A file that KiCad 9 saved is in normal form: --check over all of its
        # re-saves at once.
        resaved = {r["name"]: r.pop("kicad_bytes") for r in results if "kicad_bytes" in r}
        if resaved:
            d = os.path.join(work, "resaved")
            os.makedirs(d)
            for n, data in resaved.items():
                with open(os.path.join(d, n), "wb") as f:
                    f.write(data)
            krc, kout, kerr = run([kvor, "--check"] + sorted(resaved), cwd=d)
            kout = kout.decode("utf-8", "replace")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results.sort(key=lambda r: r["name"])
    for r in results:
        for f in r["fail"]:
            fail = True
            print("FAIL %s: %s" % (r["name"], f))
    if crc != 0 or cout or cerr or cchanged:
        fail = True
        print("FAIL --check over the %d files KiCad 9 saves unchanged: exit %d\n%s%s" % (len(same), crc, cout[:2000],
                                                                                        cerr[:2000]))
    named = [n for n in older if ("kvor: %s:" % n) not in ierr or ("run: kvor %s %s\n" % (word(n), word(n))) not in ierr]
    if irc != 1 or iout or ichanged or named:
        fail = True
        print("FAIL --in-place over the %d files older than %d: exit %d, changed %s, not named %s\n%s" %
              (len(older), KICAD9, irc, ichanged, named[:5], iout[:500]))
    for r in results:
        if r.get("second_pass"):
            print("note %s: converting kvor's output again reorders two arcs, as KiCad 9's re-save of its own "
                  "re-save does; the second pass is the fixed point" % r["name"])
    conv = [r for r in results if r["converted"]]
    print("files: %d (%d refused by KiCad 9, %d saved unchanged by it, %d older than %d)" %
          (len(results), sum(r["kicad9"] == "refused" for r in results), len(same), len(older), KICAD9))
    print("converted by kvor: %d; refused by kvor: %d" % (len(conv), sum(r["rc"] == 1 for r in results)))
    print("--check over the unchanged ones: exit %d; --in-place over the older ones: exit %d, %d changed" %
          (crc, irc, len(ichanged)))
    if resaves:
        if resaved:
            listed = [ln for ln in kout.splitlines() if ln.rsplit(":", 1)[0] not in KICAD_SECOND_PASS]
            if listed or kerr:
                fail = True
                print("FAIL --check over KiCad 9's re-saves: %s %s" % (listed[:20], kerr[:1000]))
            print("KiCad 9's re-saves in normal form: %d / %d (%d of KiCad's own second-pass changes)" %
                  (len(resaved) - len(kout.splitlines()), len(resaved), len(kout.splitlines()) - len(listed)))
        known = [r for r in results if r.get("kicad") is not None]
        compared = [r for r in known if "diff" in r]
        equal = [r for r in compared if r["diff"] is None]
        for r in compared:
            if r["diff"]:
                fail = True
                print("DIFF %s (%s): %s" % (r["name"], r["version"], r["diff"]))
        missing = len(results) - len(known)
        print("identical with KiCad 9's re-save (generator lines as the rule says): %d / %d%s" %
              (len(equal), len(compared), "; %d files without a re-save in the cache" % missing if missing else ""))
    if verbose:
        for r in results:
            print("%-8s %s %s" % (r["kicad9"], r["version"], r["name"]))
    return 1 if fail else 0


if __name__ == "__main__":
    sys.exit(main())

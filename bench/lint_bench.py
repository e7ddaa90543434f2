#!/usr/bin/env python3
"""Speed and memory of kvor --lint, side by side with the library's own checker.

    python3 bench/lint_bench.py [--runs N] [--kvor PATH] [--kicad10 KICAD10_CLI] [--shared DIR]

Builds kvor in Release mode into build-bench/ (unless --kvor names one), then:

largest: the five largest files of SHARED/corpus (sym/ and lib/); for each, KiCad 10's re-save
(`sym upgrade`, not timed; what the checker reads) is checked by the checker
(SHARED/tools/klc/klc-check/check_symbol.py, one run: it takes seconds) and kvor --lint runs on the
file as it is (median of --runs, default 5): the seconds of each, the ratio, kvor's peak resident
memory against the file's size.

corpus: kvor --lint over every path of the corpus at once (the .kicad_sym files, the .kicad_symdir
folders and the .lib files): the median seconds, the findings, the peak resident memory against the
input's size (the files and the folders' files) and the largest file's.

Without a KiCad 10 (--kicad10 or KVOR_KICAD10_CLI) or the checker, only kvor is timed.
Python 3 standard library only.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def build():
    b = os.path.join(SOURCE, "build-bench")
    subprocess.run(["cmake", "-S", SOURCE, "-B", b, "-DCMAKE_BUILD_TYPE=Release", "-DKVOR_TESTS=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", b, "-j6", "--target", "kvor"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(b, "kvor")


def timed(cmd, cwd=None):
    """(seconds, peak resident kB of the child, stdout bytes) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    t = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=cwd)
    dt = time.perf_counter() - t
    # ru_maxrss of the children is the largest of any child so far: run kvor alone in a fresh
    # process for the memory (see peak()).
    return dt, max(before, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss), p.stdout


def peak(cmd):
    """Peak resident kB of cmd, measured in a child of its own."""
    code = ("import resource,subprocess,sys;subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,"
            "stderr=subprocess.DEVNULL);print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    return int(subprocess.run([sys.executable, "-c", code] + cmd, stdout=subprocess.PIPE).stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--kvor")
    ap.add_argument("--kicad10", default=os.environ.get("KVOR_KICAD10_CLI"))
    ap.add_argument("--shared", default=os.path.join(SOURCE, "..", "shared"))
    a = ap.parse_args()
    kvor = a.kvor or build()
    corpus = os.path.join(a.shared, "corpus")
    checker = os.path.join(a.shared, "tools", "klc", "klc-check", "check_symbol.py")
    files = [os.path.join(corpus, d, f) for d in ("sym", "lib") for f in os.listdir(os.path.join(corpus, d))
             if f.endswith(".kicad_sym") or f.lower().endswith(".lib")]
    largest = sorted(files, key=os.path.getsize, reverse=True)[:5]
    judge = bool(a.kicad10 and os.path.exists(a.kicad10) and os.path.isfile(checker))
    print("largest corpus files: kvor --lint on the file, the checker on KiCad 10's re-save")
    print("%-70s %8s %9s %9s %8s %12s" % ("file", "MB", "kvor s", "checker s", "faster", "kvor RSS/in"))
    work = tempfile.mkdtemp(prefix="lint-bench-")
    try:
        for f in largest:
            size = os.path.getsize(f)
            ks = statistics.median(timed([kvor, "--lint", f])[0] for _ in range(a.runs))
            rss = peak([kvor, "--lint", f])
            cs = None
            if judge:
                out = os.path.join(work, os.path.basename(f).rsplit(".", 1)[0] + ".kicad_sym")
                cmd = [a.kicad10, "sym", "upgrade"] + ([] if f.lower().endswith(".lib") else ["--force"])
                subprocess.run(cmd + [os.path.abspath(f), "-o", out], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                if os.path.exists(out):
                    cs = timed([sys.executable, checker, "--nocolor", out], cwd=os.path.dirname(checker))[0]
            print("%-70s %8.2f %9.4f %9s %8s %12.2f" % (
                os.path.basename(f)[:70], size / 1e6, ks, "%.2f" % cs if cs else "-",
                "%.0fx" % (cs / ks) if cs else "-", rss * 1024.0 / size))
        paths = [os.path.join(corpus, "sym", f) for f in sorted(os.listdir(os.path.join(corpus, "sym")))
                 if f.endswith(".kicad_sym") or f.endswith(".kicad_symdir")]
        paths += [os.path.join(corpus, "lib", f) for f in sorted(os.listdir(os.path.join(corpus, "lib")))
                  if f.lower().endswith(".lib")]
        runs = [timed([kvor, "--lint"] + paths) for _ in range(a.runs)]
        total = sum(os.path.getsize(p) for p in paths if os.path.isfile(p))
        total += sum(os.path.getsize(os.path.join(p, f)) for p in paths if os.path.isdir(p) for f in os.listdir(p)
                     if os.path.isfile(os.path.join(p, f)))
        rss = peak([kvor, "--lint"] + paths)
        print("\nwhole corpus: %d paths, %.1f MB: kvor --lint %.3f s (median of %d), %d findings, peak RSS %.1f MB "
              "(%.2f x the input, %.2f x the largest file)" % (
                  len(paths), total / 1e6, statistics.median(r[0] for r in runs), a.runs, runs[0][2].count(b"\n"),
                  rss / 1024.0, rss * 1024.0 / total, rss * 1024.0 / os.path.getsize(largest[0])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()

"""What the library corpus checks share: the command line
KVOR_BIN SHARED_DIR [-j N] [-v], the walk over every .lib of
SHARED/corpus/lib with a pool of workers, and the skip when it is absent;
the sample of the corpus that KVOR_CORPUS_SAMPLE asks for (sample); an
option's value; a run of kvor; and the bytes of a .kicad_sym file taken
apart (without its generator lines, its top-level symbols)."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile


SAMPLE = "KVOR_CORPUS_SAMPLE"


def sample(paths, base=""):
    """The files (and folders) of the corpus that a check goes over: all of
    paths, or, with KVOR_CORPUS_SAMPLE=N (N above 0) in the environment, a
    deterministic sample of them, in their order. Each kind (the name's
    extension; a folder is a kind of its own) gives its N smallest and its N
    largest (a folder by the bytes of its files) and N more at an even
    stride between. The sanitizer builds of CI check so: every kind of input
    and both ends of its sizes, at a fraction of the time. base: the folder
    that relative paths are in."""
    try:
        n = int(os.environ.get(SAMPLE, "0"))
    except ValueError:
        n = 0
    paths = list(paths)
    if n <= 0:
        return paths

    def size(p):
        p = os.path.join(base, p)
        if os.path.isdir(p):
            return sum(os.path.getsize(os.path.join(p, f)) for f in os.listdir(p))
        return os.path.getsize(p)

    def kind(p):
        return "/" if os.path.isdir(os.path.join(base, p)) else os.path.splitext(p)[1].lower()

    keep = set()
    for k in sorted({kind(p) for p in paths}):
        group = sorted((i for i, p in enumerate(paths) if kind(p) == k), key=lambda i: (size(paths[i]), paths[i]))
        if len(group) <= 3 * n:
            keep.update(group)
            continue
        middle = group[n:-n]
        keep.update(group[:n] + group[-n:] + [middle[j * len(middle) // n] for j in range(n)])
    return [p for i, p in enumerate(paths) if i in keep]


def over_libraries(check, doc, prefix, jobs):
    """Runs check(kvor, libsem, file, work) on every library of the corpus
    (its sample: sample), jobs at a time, in a temporary work directory of its own.

    Returns (status, files, results, verbose): status is 2 after printing doc
    for a bad command line, 77 when the corpus is absent, else None; results
    holds (file,) + what check returned, in file order."""
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    verbose = "-v" in sys.argv
    if "-j" in sys.argv:
        jobs = int(sys.argv[sys.argv.index("-j") + 1])
        args = [a for a in args if a != str(jobs)]
    if len(args) < 2:
        print(doc)
        return 2, [], [], verbose
    kvor, shared = os.path.abspath(args[0]), args[1]
    corpus = os.path.join(shared, "corpus", "lib")
    libsem = os.path.join(shared, "tools", "libsem.py")
    if not os.path.isdir(corpus) or not os.path.isfile(libsem):
        print("skipped: %s is absent" % corpus)
        return 77, [], [], verbose
    files = sample(sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.lower().endswith(".lib")))
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda f: (f,) + check(kvor, libsem, f, work), files))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return None, files, results, verbose


def option(name, default=None):
    """The value after the option name on the command line (both taken out
    of sys.argv), or default when the option is not there."""
    if name in sys.argv:
        i = sys.argv.index(name)
        value = sys.argv[i + 1]
        del sys.argv[i:i + 2]
        return value
    return default


def run(cmd, timeout=600):
    """(exit status, standard error) of cmd, standard input empty; -1 after timeout seconds."""
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        return p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "timeout"


def read(path):
    with open(path, "rb") as f:
        return f.read()


GENERATOR = re.compile(rb"\t\(generator [^\n]*\n(\t\(generator_version [^\n]*\n)?")
SYMBOL = re.compile(rb"^\t\(symbol \"((?:[^\"\\]|\\.)*)\"\n", re.M)


def without_generator(data):
    """A .kicad_sym file's bytes without its generator lines."""
    return GENERATOR.sub(b"", data, count=1)


def symbols(data):
    """The top-level symbols of a library in KiCad's layout: name -> text."""
    out = {}
    starts = list(SYMBOL.finditer(data))
    for i, m in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else data.rfind(b"\n)") + 1
        out[m.group(1)] = data[m.start():end]
    return out

"""What the library corpus checks share: the command line
KVOR_BIN SHARED_DIR [-j N] [-v], the walk over every .lib of
SHARED/corpus/lib with a pool of workers, and the skip when it is absent."""
import concurrent.futures
import os
import shutil
import sys
import tempfile


def over_libraries(check, doc, prefix, jobs):
    """Runs check(kvor, libsem, file, work) on every library of the corpus,
    jobs at a time, in a temporary work directory of its own.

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
    files = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.lower().endswith(".lib"))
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

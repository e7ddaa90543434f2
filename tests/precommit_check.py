#!/usr/bin/env python3
"""The pre-commit hooks of .pre-commit-hooks.yaml, run by pre-commit itself.

usage: precommit_check.py KVOR_BIN SOURCE_DIR

In a new git repository holding symbol libraries, libraries, a netlist and
files the hooks must leave alone (a backup, a text), pre-commit try-repo
SOURCE_DIR runs kvor-check and kvor-format over all files with the kvor given
first on the PATH: kvor-check fails and lists exactly the files not in normal
form, changing none; kvor-format normalises those of KiCad 9's version and
the legacy ones and leaves the older symbol library as it was; kvor-check then
lists only that one; kvor-lint fails on the conventions' errors, and lints a
file of a .kicad_symdir with its folder. Exits 77 when pre-commit or git is absent or SOURCE_DIR
is no git work tree.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    kvor, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("pre-commit") or not shutil.which("git"):
        print("skipped: pre-commit or git is absent")
        return 77
    if subprocess.run(["git", "-C", source, "rev-parse", "--is-inside-work-tree"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("skipped: %s is no git work tree" % source)
        return 77
    fx = os.path.join(source, "tests", "fixtures", "symcli")
    read = lambda p: open(p, "rb").read()
    work = tempfile.mkdtemp(prefix="kvor-precommit-")
    try:
        repo = os.path.join(work, "repo")
        os.makedirs(repo)
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        os.symlink(kvor, os.path.join(bindir, "kvor"))
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""),
                   PRE_COMMIT_HOME=os.path.join(work, "cache"), HOME=work,
                   GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@t")
        tiny_lib = (b"EESchema-LIBRARY Version 2.3\n#encoding utf-8\n#\n# R\n#\nDEF R R 0 0 N Y 1 F N\n"
                    b"F0 \"R\" 80 0 50 V V C CNN\nF1 \"R\" 0 0 50 V V C CNN\nDRAW\nS -40 -100 40 100 0 1 10 N\n"
                    b"ENDDRAW\nENDDEF\n#\n#End Library\n")
        files = {
            "Old.KICAD_SYM": read(os.path.join(fx, "old.kicad_sym")),
            "k9.kicad_sym": read(os.path.join(fx, "k9.kicad_sym")),
            "sub/foreign.kicad_sym": read(os.path.join(fx, "foreign.kicad_sym")),
            "raw.Lib": tiny_lib,
            "keep.lib.bak": tiny_lib,
            "notes.txt": b"not for kvor\n",
        }
        for name, data in files.items():
            path = os.path.join(repo, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        run = lambda cmd: subprocess.run(cmd, cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        run(["git", "init", "-q", "."])
        run(["git", "add", "-A"])

        def hook(hook_id):
            p = run(["pre-commit", "try-repo", source, hook_id, "--all-files"])
            return p.returncode, p.stdout.decode("utf-8", "replace")

        def now(name):
            return read(os.path.join(repo, name))

        fails = []
        rc, out = hook("kvor-check")
        listed = sorted(n for n in files if (n + ":") in out)
        if rc == 0 or listed != ["Old.KICAD_SYM", "raw.Lib", "sub/foreign.kicad_sym"]:
            fails.append("kvor-check: exit %d, listed %s" % (rc, listed))
        if "run: kvor Old.KICAD_SYM Old.KICAD_SYM" not in out:
            fails.append("kvor-check: no upgrade command for Old.KICAD_SYM")
        changed = [n for n in files if now(n) != files[n]]
        if changed:
            fails.append("kvor-check changed %s" % changed)

        rc, out = hook("kvor-format")
        if rc == 0:
            fails.append("kvor-format: exit 0 although a file was left in an older version")
        if now("sub/foreign.kicad_sym") != read(os.path.join(fx, "foreign.norm.kicad_sym")):
            fails.append("kvor-format: sub/foreign.kicad_sym not in normal form")
        if now("raw.Lib") == files["raw.Lib"]:
            fails.append("kvor-format: raw.Lib not normalised")
        for n in ("Old.KICAD_SYM", "k9.kicad_sym", "keep.lib.bak", "notes.txt"):
            if now(n) != files[n]:
                fails.append("kvor-format changed %s" % n)

        rc, out = hook("kvor-check")
        listed = sorted(n for n in files if (n + ":") in out)
        if rc == 0 or listed != ["Old.KICAD_SYM"]:
            fails.append("kvor-check after kvor-format: exit %d, listed %s" % (rc, listed))

        # The conventions: the tiny resistor has no pins, no datasheet and
        # fields of other sizes, so the hook names it and fails, and changes
        # nothing.
        before = {n: now(n) for n in files}
        rc, out = hook("kvor-lint")
        if rc == 0 or "raw.Lib:" not in out or ": error: " not in out or "notes.txt" in out:
            fails.append("kvor-lint: exit %d, output %r" % (rc, out[-300:]))
        if any(now(n) != before[n] for n in files):
            fails.append("kvor-lint changed a file")

        # A .kicad_symdir's files come one by one: the derived symbol of
        # D.kicad_sym finds its parent in P.kicad_sym of the same folder, and
        # only D.kicad_sym's findings are given.
        symdir = os.path.join(source, "tests", "fixtures", "symdir", "dir.kicad_symdir")
        os.makedirs(os.path.join(repo, "lib.kicad_symdir"))
        for n in ("P.kicad_sym", "D.kicad_sym"):
            shutil.copy(os.path.join(symdir, n), os.path.join(repo, "lib.kicad_symdir", n))
        run(["git", "add", "-A"])
        p = run(["pre-commit", "try-repo", source, "kvor-lint", "--files", "lib.kicad_symdir/D.kicad_sym"])
        out = p.stdout.decode("utf-8", "replace")
        if ("lib.kicad_symdir/D.kicad_sym:2:3: error: S6.2:" not in out or "not in the file" in out
                or "P.kicad_sym:" in out or "in 1 symbol of 1 file" not in out):
            fails.append("kvor-lint on a file of a .kicad_symdir: exit %d, output %r" % (p.returncode, out[-400:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in fails:
        print("FAIL " + f)
    print("pre-commit hooks: %s" % ("FAIL" if fails else "as expected"))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

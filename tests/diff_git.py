#!/usr/bin/env python3
"""kvor --diff as git's diff driver, in a temporary repository.

usage: diff_git.py KVOR_BIN FIXTURES_DIR

The repository has `*.kicad_sym diff=kvor` and `*.lib diff=kvor` in
.gitattributes and `git config diff.kvor.command 'KVOR_BIN --diff'`. Commits:
a library added; one pin renamed; a KiCad 10 library folder added, then one
of its files changed and one removed; a legacy library changed; the library
deleted. Checks that `git diff`, `git show --ext-diff` and `git log -p
--ext-diff` show kvor's report for each library file, headed by its path,
with every symbol added for a file added and removed for one deleted, and
the folder's files reported one by one. Exits 77 when git is absent.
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
    kvor, fixtures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("git"):
        print("skipped: git is absent")
        return 77
    base = open(os.path.join(fixtures, "diff", "base.kicad_sym"), encoding="utf-8").read()
    work = tempfile.mkdtemp(prefix="kvor-diff-git-")
    fails = []
    env = dict(os.environ, GIT_PAGER="cat", PAGER="cat", GIT_CONFIG_NOSYSTEM="1", HOME=work,
               GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t",
               GIT_COMMITTER_EMAIL="t@example.org")
    env.pop("GIT_PAGER_IN_USE", None)

    def git(*args, check=True):
        p = subprocess.run(["git"] + list(args), cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and p.returncode != 0:
            raise RuntimeError("git %s: %s" % (" ".join(args), p.stderr.decode()))
        return p.stdout.decode("utf-8", "replace")

    def write(name, text):
        path = os.path.join(repo, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def expect(what, out, lines):
        for line in lines:
            if line not in out.split("\n"):
                fails.append("%s: no line %r in:\n%s" % (what, line, out))

    try:
        repo = os.path.join(work, "repo")
        os.makedirs(repo)
        git("init", "-q")
        git("config", "diff.kvor.command", "'%s' --diff" % kvor)
        write(".gitattributes", "*.kicad_sym diff=kvor\n*.lib diff=kvor\n")
        write("README", "a library\n")
        git("add", ".")
        git("commit", "-qm", "start")

        write("lib/parts.kicad_sym", base)
        git("add", ".")
        git("commit", "-qm", "add")
        changed = base.replace('(name "Y"', '(name "Z"')
        write("lib/parts.kicad_sym", changed)
        # git diff: the work tree against the index.
        out = git("diff")
        expect("git diff", out, ["diff --kvor a/lib/parts.kicad_sym b/lib/parts.kicad_sym",
                                 "0 added, 0 removed, 0 renamed, 1 changed",
                                 "U: pin 3 (unit 1): name Y -> Z", "U: inherited by U_alt"])
        git("commit", "-qam", "rename a pin")

        # A folder of KiCad 10: split by kvor, added, then changed.
        p = subprocess.run([kvor, os.path.join(repo, "lib/parts.kicad_sym"), os.path.join(repo, "lib/parts.kicad_symdir")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if p.returncode != 0:
            fails.append("split: " + p.stderr.decode())
        git("add", ".")
        git("commit", "-qm", "folder")
        r = os.path.join(repo, "lib/parts.kicad_symdir/R.kicad_sym")
        text = open(r, encoding="utf-8").read()
        write("lib/parts.kicad_symdir/R.kicad_sym", text.replace('"RC0603"', '"RC0805"'))
        os.remove(os.path.join(repo, "lib/parts.kicad_symdir/LED.kicad_sym"))
        alt = os.path.join(repo, "lib/parts.kicad_symdir/U_alt.kicad_sym")
        write("lib/parts.kicad_symdir/U_alt.kicad_sym",
              open(alt, encoding="utf-8").read().replace('"Value" "U_alt"', '"Value" "U_alt2"'))
        git("add", "-A")
        git("commit", "-qm", "folder changed")

        # A legacy library.
        write("lib/old.lib", "EESchema-LIBRARY Version 2.4\n#encoding utf-8\nDEF R R 0 0 N Y 1 F N\n"
              "F0 \"R\" 80 0 50 V V C CNN\nF1 \"R\" 0 0 50 V V C CNN\nDRAW\nS -40 -100 40 100 0 1 10 N\n"
              "X ~ 1 0 150 50 D 50 50 1 1 P\nX ~ 2 0 -150 50 U 50 50 1 1 P\nENDDRAW\nENDDEF\n#\n#End Library\n")
        git("add", ".")
        git("commit", "-qm", "legacy")
        write("lib/old.lib", open(os.path.join(repo, "lib/old.lib")).read().replace("X ~ 2 0 -150 50 U 50 50 1 1 P",
                                                                                      "X ~ 2 0 -150 50 U 50 50 1 1 I"))
        git("commit", "-qam", "legacy pin type")
        git("rm", "-q", "lib/parts.kicad_sym")
        git("commit", "-qm", "delete")

        out = git("show", "--ext-diff", "HEAD~4")  # the folder added
        expect("git show folder added", out, [
            "diff --kvor a/lib/parts.kicad_symdir/R.kicad_sym b/lib/parts.kicad_symdir/R.kicad_sym",
            "1 added, 0 removed, 0 renamed, 0 changed", "R: added", "U_alt: added"])
        out = git("show", "--ext-diff", "HEAD~3")  # the folder changed
        expect("git show folder changed", out, [
            "diff --kvor a/lib/parts.kicad_symdir/R.kicad_sym b/lib/parts.kicad_symdir/R.kicad_sym",
            "R: property MPN: value \"RC0603\" -> \"RC0805\"",
            "diff --kvor a/lib/parts.kicad_symdir/LED.kicad_sym b/lib/parts.kicad_symdir/LED.kicad_sym",
            "0 added, 1 removed, 0 renamed, 0 changed", "LED: removed",
            "diff --kvor a/lib/parts.kicad_symdir/U_alt.kicad_sym b/lib/parts.kicad_symdir/U_alt.kicad_sym",
            "U_alt: property Value: value \"U_alt\" -> \"U_alt2\""])
        out = git("show", "--ext-diff", "HEAD~1")
        expect("git show legacy", out, ["diff --kvor a/lib/old.lib b/lib/old.lib",
                                        "R: pin 2 (unit 1): type passive -> input"])
        out = git("show", "--ext-diff", "HEAD")
        expect("git show deleted", out, ["diff --kvor a/lib/parts.kicad_sym b/lib/parts.kicad_sym",
                                         "0 added, 4 removed, 0 renamed, 0 changed", "LED: removed", "U_alt: removed"])
        out = git("log", "-p", "--ext-diff", "--format=commit %s")
        for line in ["commit add", "4 added, 0 removed, 0 renamed, 0 changed", "commit rename a pin",
                     "U: pin 3 (unit 1): name Y -> Z", "commit legacy pin type", "commit delete"]:
            expect("git log -p --ext-diff", out, [line])
        if "@@" in out.split("commit start")[0]:
            fails.append("git log -p --ext-diff: a line diff of a library:\n" + out)
        # Without --ext-diff, git log shows its own lines.
        out = git("log", "-p", "-1", "HEAD~5")
        if "diff --kvor" in out:
            fails.append("git log -p without --ext-diff ran the driver")
    except RuntimeError as e:
        fails.append(str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in fails:
        print("FAIL " + f)
    print("git driver checks: %d failures" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())

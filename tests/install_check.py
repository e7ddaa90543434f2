#!/usr/bin/env python3
"""The installation and its manual page.

usage: install_check.py CMAKE BUILD_DIR [--groff]

Installs BUILD_DIR with `CMAKE --install BUILD_DIR --prefix TMP` into a
temporary prefix and checks that TMP/bin/kvor runs, that
TMP/share/man/man1/kvor.1 is the manual page (man/kvor.1: roff with the man
macros and the sections it must have; help_man_check.py checks it against
`kvor --help`), that the shell completions, the README and the reference
pages of docs/ are installed, and the Debian package's own files are not.
With --groff:
that it renders without a single warning under `groff -man -Tutf8 -ww -z`
(status 77, skipped, when groff is absent).
Exit 0 when all holds, 1 when not.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Beside the binary and the page: the completions where bash-completion, zsh
# and fish look for them, and the README.
EXTRA = ["share/bash-completion/completions/kvor", "share/zsh/vendor-completions/_kvor",
         "share/fish/vendor_completions.d/kvor.fish", "share/doc/kvor/README.md"]
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT", "NOTES",
            "EXAMPLES"]


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    groff = "--groff" in argv
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    cmake, build = args
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if groff and not shutil.which("groff"):
        print("skipped: groff is absent")
        return 77
    problems = []
    with tempfile.TemporaryDirectory(prefix="kvor-install.") as prefix:
        p = subprocess.run([cmake, "--install", build, "--prefix", prefix], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        if p.returncode != 0:
            print("FAIL cmake --install: exit %d: %s" % (p.returncode, p.stdout.decode("utf-8", "replace")))
            return 1
        kvor = os.path.join(prefix, "bin", "kvor")
        page = os.path.join(prefix, "share", "man", "man1", "kvor.1")
        if not os.access(kvor, os.X_OK):
            problems.append("%s is not installed" % kvor)
        if not os.path.isfile(page):
            problems.append("%s is not installed" % page)
        if problems:
            print("\n".join("FAIL " + m for m in problems))
            return 1
        if groff:
            r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            if r.returncode != 0 or r.stderr:
                problems.append("groff: exit %d: %s" % (r.returncode, r.stderr.decode("utf-8", "replace").strip()))
        else:
            v = subprocess.run([kvor, "--version"], stdout=subprocess.PIPE)
            if v.returncode != 0 or v.stdout != b"\r\nVersion 1.40\r\n":
                problems.append("the installed kvor --version: exit %d, %r" % (v.returncode, v.stdout))
            with open(page, encoding="utf-8") as f:
                text = f.read()
            if not text.startswith(".TH KVOR 1 "):
                problems.append("the page does not begin with the man macro .TH KVOR 1")
            heads = re.findall(r'^\.SH "?([^"\n]*)"?$', text, re.M)
            for s in SECTIONS:
                if s not in heads:
                    problems.append("no section %s" % s)
            if "/var/log/kvordump" not in text:
                problems.append("FILES does not name /var/log/kvordump")
            with open(os.path.join(source, "man", "kvor.1"), encoding="utf-8") as f:
                if f.read() != text:
                    problems.append("the installed page is not man/kvor.1")
            for f in EXTRA:
                if not os.path.isfile(os.path.join(prefix, f)):
                    problems.append("%s is not installed" % f)
            docs = sorted(os.path.basename(f) for f in glob.glob(os.path.join(source, "docs", "*.md")))
            if not docs:
                problems.append("there are no reference pages in docs/")
            for d in docs:
                if not os.path.isfile(os.path.join(prefix, "share", "doc", "kvor", d)):
                    problems.append("share/doc/kvor/%s is not installed" % d)
            for f in ("changelog.Debian.gz", "copyright"):
                if os.path.exists(os.path.join(prefix, "share", "doc", "kvor", f)):
                    problems.append("a plain installation holds the package's share/doc/kvor/%s" % f)
    for m in problems:
        print("FAIL " + m)
    if not problems:
        print("installed and checked: bin/kvor, share/man/man1/kvor.1%s" % (" (groff: no warning)" if groff else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

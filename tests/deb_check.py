#!/usr/bin/env python3
"""The Debian package: built, unpacked into a temporary root, run from there.

usage: deb_check.py CPACK BUILD_DIR SOURCE_DIR [--lintian]

Builds the package with `CPACK -G DEB` from BUILD_DIR's CPackConfig.cmake
into a temporary directory, checks its control fields (the dependencies
that dpkg-shlibdeps found), unpacks it with `dpkg -x` into a temporary root
and checks that it holds the binary, the compressed manual page, the
completions, the README, the reference pages, the copyright file and the
change log, and that the binary runs from there: it normalises the example
library, finds the result in normal form and draws the sheet. With --lintian, lintian (where installed) must report no error.
Status 77 (skipped) where dpkg-deb is absent; 0 when all holds, 1 when not.
"""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

FILES = [
    "usr/bin/kvor",
    "usr/share/man/man1/kvor.1.gz",
    "usr/share/bash-completion/completions/kvor",
    "usr/share/zsh/vendor-completions/_kvor",
    "usr/share/fish/vendor_completions.d/kvor.fish",
    "usr/share/doc/kvor/README.md",
    "usr/share/doc/kvor/copyright",
    "usr/share/doc/kvor/changelog.Debian.gz",
]


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def main(argv):
    lint = "--lintian" in argv
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 3:
        sys.stderr.write(__doc__)
        return 2
    cpack, build, src = args
    for tool in ("dpkg-deb", "dpkg", "dpkg-shlibdeps"):
        if not shutil.which(tool):
            print("skipped: %s is absent" % tool)
            return 77
    problems = []
    with tempfile.TemporaryDirectory(prefix="kvor-deb.") as tmp:
        p = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", tmp])
        debs = glob.glob(os.path.join(tmp, "*.deb"))
        if p.returncode != 0 or len(debs) != 1:
            print("FAIL cpack -G DEB: exit %d, %s: %s%s" % (p.returncode, debs, p.stdout.decode(), p.stderr.decode()))
            return 1
        deb = debs[0]
        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends", "Maintainer", "Section"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()
        if fields["Package"] != "kvor" or not fields["Version"].startswith("1.40"):
            problems.append("the package is %s %s" % (fields["Package"], fields["Version"]))
        if "libc6" not in fields["Depends"]:
            problems.append("Depends (from dpkg-shlibdeps) names no libc6: %r" % fields["Depends"])
        root = os.path.join(tmp, "root")
        x = run(["dpkg", "-x", deb, root])
        if x.returncode != 0:
            print("FAIL dpkg -x: %s" % x.stderr.decode())
            return 1
        for f in FILES:
            if not os.path.isfile(os.path.join(root, f)):
                problems.append("the package holds no %s" % f)
        docs = sorted(os.path.basename(f) for f in glob.glob(os.path.join(src, "docs", "*.md")))
        for d in docs:
            if not os.path.isfile(os.path.join(root, "usr/share/doc/kvor", d)):
                problems.append("the package holds no usr/share/doc/kvor/%s" % d)
        if os.path.exists(os.path.join(root, "usr/share/man/man1/kvor.1")):
            problems.append("the package holds the manual page uncompressed too")
        page = os.path.join(root, "usr/share/man/man1/kvor.1.gz")
        if os.path.isfile(page):
            with gzip.open(page) as g, open(os.path.join(src, "man", "kvor.1"), "rb") as m:
                if g.read() != m.read():
                    problems.append("the packaged manual page is not man/kvor.1")
        kvor = os.path.join(root, "usr/bin/kvor")
        if os.path.isfile(kvor):
            v = run([kvor, "--version"])
            if v.returncode != 0 or v.stdout != b"\r\nVersion 1.40\r\n":
                problems.append("the packaged kvor --version: exit %d, %r" % (v.returncode, v.stdout))
            shutil.copy(os.path.join(src, "examples", "sample.lib"), tmp)
            n = run([kvor, "sample.lib", "normal.lib"], cwd=tmp)
            c = run([kvor, "--check", "normal.lib"], cwd=tmp)
            s = run([kvor, "sample.lib", "sample.svg"], cwd=tmp)
            if (n.returncode, c.returncode, s.returncode) != (0, 0, 0) or not os.path.isfile(
                    os.path.join(tmp, "sample.svg")):
                problems.append("the packaged kvor: the normal form exit %d, its --check exit %d, the sheet exit %d: %s"
                                % (n.returncode, c.returncode, s.returncode, (n.stderr + c.stderr + s.stderr).decode()))
        if lint and shutil.which("lintian"):
            # As root, lintian says so on standard error; only its tags count.
            l = run(["lintian", deb])
            out = l.stdout.decode()
            print("lintian:\n" + (out or "(nothing)"))
            errors = [t for t in out.splitlines() if t.startswith("E:")]
            if errors:
                problems.append("lintian reports errors:\n" + "\n".join(errors))
        elif lint:
            print("lintian is absent: not run")
        print("package: %s, %d bytes, Depends: %s" % (os.path.basename(deb), os.path.getsize(deb), fields["Depends"]))
    for m in problems:
        print("FAIL " + m)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

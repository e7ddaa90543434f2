#!/usr/bin/env python3
"""The README and the reference pages of docs/.

usage: docs_check.py SOURCE_DIR [KVOR]

- The README's test command (the one that builds with -DKVOR_TESTS=ON) is a
  line of .ci/run, which runs it, and its build command is the same build but
  for the tests.
- Every page of docs/ is linked from the README or from docs/index.md, which
  the README links.
- Every link from the README or a page to a section (`FILE.md#anchor`, or
  `#anchor` within a page) names a heading that the file has, where the file
  is there.
- The README is a guide: at most 150 lines.
- With KVOR (the built binary): the README's quick start is true. Its
  commands (`$ ...`) run one after another in bash, in a temporary directory
  that holds the example library and netlist, with KVOR first on the PATH,
  and each prints what the README shows after it. A command of an option that
  `KVOR --help` does not name yet is left out, with the lines after it.
Exit 0 when all holds, 1 when not.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchor(heading):
    """The anchor that a Markdown renderer gives a heading."""
    a = heading.strip().lower()
    a = re.sub(r"[^\w\- ]", "", a)
    return a.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^    .*$", "", f.read(), flags=re.M)  # headings are not inside code blocks
    return {anchor(h) for h in re.findall(r"^#+ (.*)$", text, re.M)}


def quick_start(readme):
    """The quick start's commands, each with the lines the README shows after it."""
    m = re.search(r"^## Quick start\n(.*?)^## ", readme, re.M | re.S)
    steps = []
    for line in (m.group(1) if m else "").split("\n"):
        if line.startswith("    $ "):
            steps.append([line[6:], []])
        elif steps and (line.startswith("    ") or line == ""):
            steps[-1][1].append(line[4:])
        elif steps and line.strip():
            break
    for step in steps:
        while step[1] and step[1][-1] == "":
            step[1].pop()
    return steps


def run_quick_start(src, kvor, readme, problems):
    steps = quick_start(readme)
    if len(steps) < 6:
        problems.append("the README's quick start has %d commands" % len(steps))
        return 0
    helptext = subprocess.run([kvor, "--help"], stdout=subprocess.PIPE).stdout.decode("latin-1")
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(kvor)) + os.pathsep + os.environ.get("PATH", ""))
    ran = 0
    with tempfile.TemporaryDirectory(prefix="kvor-quick.") as work:
        for f in ("sample.lib", "sample.net"):
            shutil.copy(os.path.join(src, "examples", f), work)
        for command, shown in steps:
            options = re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", command.split("#")[0])
            if any(o not in helptext for o in options):
                continue
            # The comment after a command is the README's, not the shell's to see.
            p = subprocess.run(["bash", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
            got = p.stdout.decode("utf-8", "replace").rstrip("\n").split("\n")
            if got == [""]:
                got = []
            if got != shown:
                problems.append("the quick start's %r prints\n%s\nnot, as the README shows,\n%s" %
                                (command, "\n".join(got), "\n".join(shown)))
            ran += 1
    return ran


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    src = argv[1]
    problems = []
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(src, ".ci", "run"), encoding="utf-8") as f:
        run = f.read().split("\n")
    commands = [l.strip() for l in readme.split("\n") if l.startswith("    sh .ci/deps && cmake ")]
    tests = [c for c in commands if "-DKVOR_TESTS=ON" in c]
    builds = [c for c in commands if "-DKVOR_TESTS=OFF" in c]
    if len(tests) != 1 or len(builds) != 1:
        problems.append("the README has not one build and one test command: %s" % commands)
    else:
        if tests[0] not in run:
            problems.append("the README's test command is not a line of .ci/run: %s" % tests[0])
        if builds[0].split(" && ./build/kvor ")[0] != tests[0].split(" && ctest ")[0].replace("=ON", "=OFF"):
            problems.append("the README's two commands build differently:\n  %s\n  %s" % (builds[0], tests[0]))
    lines = readme.count("\n")
    if lines > 150:
        problems.append("the README has %d lines, more than 150" % lines)

    docs = os.path.join(src, "docs")
    pages = sorted(f for f in os.listdir(docs) if f.endswith(".md")) if os.path.isdir(docs) else []
    if not pages:
        problems.append("docs/ has no page")
    linked = {os.path.normpath(l.split("#")[0]) for l in LINK.findall(readme)}
    if "docs/index.md" in linked:
        with open(os.path.join(docs, "index.md"), encoding="utf-8") as f:
            linked |= {os.path.normpath("docs/" + l.split("#")[0]) for l in LINK.findall(f.read())}
    for p in pages:
        if "docs/" + p not in linked:
            problems.append("docs/%s is linked neither from the README nor from docs/index.md" % p)

    for name in ["README.md"] + ["docs/" + p for p in pages]:
        path = os.path.join(src, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for target in LINK.findall(text):
            if "://" in target or "#" not in target:
                continue
            file, _, frag = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if os.path.isfile(dest) and dest.endswith(".md") and frag not in anchors(dest):
                problems.append("%s links to %s, which has no such heading" % (name, target))
    ran = run_quick_start(src, argv[2], readme, problems) if len(argv) == 3 else 0
    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("README (%d lines) and %d pages hold together; %d commands of the quick start ran as shown" %
              (lines, len(pages), ran))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""`kvor --help` and the manual page, checked against each other.

usage: help_man_check.py KVOR MANPAGE [DOCS_DIR]

- Every option that the help names (`--NAME` anywhere in it, in an option line
  or inside a form such as `kvor --part <name> ...`) is named in the page.
- Every option that the page's OPTIONS section describes (its .TP tags) is
  named in the help.
- Every form of the help (its `Usage : kvor ...` line and each later line
  that begins `kvor `) is a line of the page's SYNOPSIS, word for word, and every
  line of the SYNOPSIS is a form of the help or begins with `kvor --NAME` for
  an option NAME of the help (`kvor --check [options] file...`).
- The page's EXIT STATUS lists 0, 1 and 2, and, with DOCS_DIR, exactly the
  statuses of the exit status table of DOCS_DIR/command-line.md.
Exit 0 when all holds, 1 when not.
"""
import re
import shlex
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z0-9-]*")
ALTERNATING = {"BR", "RB", "IR", "RI", "BI", "IB"}


def unescape(text):
    """The text of a roff line without its font changes and escapes."""
    text = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", text)
    text = text.replace("\\-", "-").replace("\\(dq", '"').replace("\\(aq", "'").replace("\\(em", "--")
    text = text.replace("\\&", "").replace("\\ ", " ").replace("\\|", "").replace("\\^", "").replace("\\e", "\\")
    return text


def roff_lines(page):
    """(macro, text) for each line of the page: macro is None for a text line."""
    out = []
    for line in page.split("\n"):
        if line.startswith(".") or line.startswith("'"):
            name, _, rest = line[1:].partition(" ")
            try:
                args = shlex.split(rest, posix=True) if rest.strip() else []
            except ValueError:
                args = rest.split()
            args = [unescape(a) for a in args]
            if name in ALTERNATING:
                text = "".join(args)
            else:
                text = " ".join(args)
            out.append((name, text))
        elif not line.startswith(".\\\""):
            out.append((None, unescape(line)))
    return out


def sections(page):
    """The page's lines by section name."""
    by = {}
    current = None
    for macro, text in roff_lines(page):
        if macro == "SH":
            current = text
            by[current] = []
        elif current is not None:
            by[current].append((macro, text))
    return by


def synopsis_forms(lines):
    forms, words = [], []
    for macro, text in lines:
        if macro in ("br", "PP", "sp"):
            if words:
                forms.append(" ".join(words))
            words = []
        elif text:
            words.append(text)
    if words:
        forms.append(" ".join(words))
    return [" ".join(f.split()) for f in forms]


def tags(lines):
    """The tag of each .TP entry."""
    out = []
    for i, (macro, _) in enumerate(lines):
        if macro == "TP" and i + 1 < len(lines):
            out.append(lines[i + 1][1])
    return out


def help_forms(helptext):
    """The forms from the usage line on (the banner before it names kvor --license as a command to run)."""
    forms = []
    usage = False
    for line in re.split(r"\r?\n", helptext):
        line = line.strip()
        if line.startswith("Usage : kvor "):
            line = line[len("Usage : "):]
            usage = True
        elif not usage or not line.startswith("kvor "):
            continue
        # The description follows " - " after the form.
        form = line.split(" - ", 1)[0]
        forms.append(" ".join(form.split()))
    return forms


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    kvor, manpage = argv[1], argv[2]
    docs = argv[3] if len(argv) == 4 else None
    helptext = subprocess.run([kvor, "--help"], stdout=subprocess.PIPE).stdout.decode("latin-1")
    with open(manpage, encoding="utf-8") as f:
        page = f.read()
    by = sections(page)
    problems = []
    for s in ("SYNOPSIS", "OPTIONS", "EXIT STATUS"):
        if s not in by:
            problems.append("the page has no section %s" % s)
    if problems:
        print("\n".join("FAIL " + p for p in problems))
        return 1
    pagetext = unescape(page)

    help_options = sorted(set(OPTION.findall(helptext)))
    for o in help_options:
        if not re.search(re.escape(o) + r"(?![a-z0-9-])", pagetext):
            problems.append("the help names %s, the page does not" % o)
    page_options = []
    for tag in tags(by["OPTIONS"]):
        m = OPTION.match(tag)
        if m:
            page_options.append(m.group(0))
    if not page_options:
        problems.append("the page's OPTIONS describe no option")
    for o in page_options:
        if o not in help_options:
            problems.append("the page's OPTIONS describe %s, the help does not name it" % o)

    forms = help_forms(helptext)
    if not forms:
        problems.append("the help has no form")
    synopsis = synopsis_forms(by["SYNOPSIS"])
    for f in forms:
        if f not in synopsis:
            problems.append("the help's form %r is not in the page's SYNOPSIS" % f)
    for f in synopsis:
        if f in forms:
            continue
        m = re.match(r"kvor (--[a-z][a-z0-9-]*)", f)
        if not m or m.group(1) not in help_options:
            problems.append("the page's SYNOPSIS line %r is no form of the help" % f)

    statuses = sorted(t for t in tags(by["EXIT STATUS"]) if t.isdigit())
    if statuses[:3] != ["0", "1", "2"]:
        problems.append("the page's EXIT STATUS lists %s, not 0, 1 and 2" % statuses)
    if docs:
        with open(docs + "/command-line.md", encoding="utf-8") as f:
            md = f.read()
        table = re.search(r"^#+ Exit status\n(.*?)(?=^#)", md, re.M | re.S)
        if not table:
            problems.append("command-line.md has no section Exit status")
        else:
            listed = sorted(re.findall(r"^\| (\d+) \|", table.group(1), re.M))
            if listed != statuses:
                problems.append("command-line.md lists the statuses %s, the page %s" % (listed, statuses))

    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("help and page agree: %d options, %d forms, statuses %s" % (len(help_options), len(forms),
                                                                        ", ".join(statuses)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""The shell completions of completions/, run as each shell runs them.

usage: completion_check.py SOURCE_DIR [KVOR]

bash (with bash-completion): `complete -p kvor` names the function, and the
candidates of a table of command lines are checked: the values of --format,
--kicad, --sort and --color=, the symbol names of the library on the line
after --part (a legacy library, a KiCad 9 .kicad_sym, a KiCad 10 folder in the
two-blank form of KiCad 6 to 8), the options, and the files by extension.
With KVOR, every option that `KVOR --help` names is offered after `--` (but
the three it lists that kvor does not recognise). The same table runs through fish (`complete -C`) and zsh (in a terminal)
where they are installed, each skipped where absent. Status 77 (skipped)
when bash-completion is absent; 0 when all holds, 1 when not.
"""
import os
import re
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

LIB_NAMES = {"74HC00", "74HCT00", "74AHC00", "Conn_02x03_Odd_Even", "GND", "R"}
SYM_NAMES = {"74LS00", "BUF", "74HC00", "74HCT00", "BUF2", "a{colon}b", "c{slash}d"}
DIR_NAMES = {"B", "A", "D", "P", "W"}

# The files of the work directory, and what each line completes to. A set is
# the exact candidates; a pair (must, must_not) checks some of them.
FILES = ["sample.lib", "Board.NET", "alias.kicad_sym", "sheet.svg", "page.html", "notes.txt", "report.json",
         "diff.md"]
DIRS = ["dir.kicad_symdir", "pictures"]
CASES = [
    ("kvor --format ", {"text", "json", "sarif", "junit", "github"}),
    ("kvor --format j", {"json", "junit"}),
    ("kvor --kicad ", {"9", "10"}),
    ("kvor --sort ", {"on", "off", "enable", "disable", "ON", "OFF"}),
    ("kvor sample.lib --part ", LIB_NAMES),
    ("kvor sample.lib --part 74H", {"74HC00", "74HCT00"}),
    ("kvor alias.kicad_sym --part ", SYM_NAMES),
    ("kvor dir.kicad_symdir --part ", DIR_NAMES),
    ("kvor notes.txt --part ", set()),
    ("kvor --in", {"--in-place"}),
    ("kvor --no-", {"--no-warnings", "--no-exceptions"}),
    ("kvor ", ({"sample.lib", "Board.NET", "alias.kicad_sym", "dir.kicad_symdir", "pictures"},
               {"sheet.svg", "page.html", "notes.txt", "report.json", "diff.md"})),
    ("kvor sample.lib ", ({"sample.lib", "alias.kicad_sym", "sheet.svg", "page.html", "pictures"},
                          {"Board.NET", "notes.txt", "report.json"})),
    ("kvor Board.NET ", ({"Board.NET"}, {"sample.lib", "sheet.svg", "notes.txt"})),
    ("kvor --check ", ({"sample.lib", "Board.NET", "alias.kicad_sym", "dir.kicad_symdir"},
                       {"sheet.svg", "notes.txt"})),
    ("kvor --lint ", ({"sample.lib", "alias.kicad_sym", "dir.kicad_symdir"}, {"Board.NET", "notes.txt"})),
    ("kvor --diff sample.lib alias.kicad_sym ", ({"report.json", "diff.md", "page.html"},
                                                 {"sample.lib", "notes.txt"})),
    ("kvor --footprints ", ({"pictures", "dir.kicad_symdir"}, {"sample.lib", "notes.txt"})),
]
# Listed by the help, but not recognised: they count as file arguments.
UNRECOGNISED = {"--input-format", "--output-format", "--pin-name-to-text"}
BASH_ONLY = [("kvor --color=", {"auto", "always", "never"}), ("kvor --color=a", {"auto", "always"})]


def names(words):
    """Candidates as the shells give them, without a directory's slash, quoting or an option's "=" (--color=)."""
    return {w.rstrip("/").rstrip("=").replace("\\", "") for w in words if w}


def judge(shell, line, got, want, problems):
    if isinstance(want, set):
        if got != want:
            problems.append("%s: %r gives %s, not %s" % (shell, line, sorted(got), sorted(want)))
        return
    must, must_not = want
    if not must <= got or got & must_not:
        problems.append("%s: %r gives %s: it must hold %s and none of %s" %
                        (shell, line, sorted(got), sorted(must), sorted(must_not)))


def bash_candidates(script, work, lines):
    """The candidates of each line, the cursor at its end, words split at blanks and at '=' as bash splits."""
    prog = ["source %s" % BASH_COMPLETION, "source %s" % script, "complete -p kvor",
            'c() { COMP_LINE=$1; COMP_POINT=${#1}; IFS=" " read -ra COMP_WORDS <<<"${1//=/ = }";'
            ' [[ $1 == *" " ]] && COMP_WORDS+=(""); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=();'
            ' _kvor kvor "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}" 2>/dev/null;'
            ' printf "%s\\0" "${COMPREPLY[@]}"; printf "\\1"; }']
    for line in lines:
        prog.append("c %s" % shlex_quote(line))
    p = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(prog)], cwd=work, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    out = p.stdout.decode("utf-8", "replace")
    first, _, rest = out.partition("\n")
    return first, [set(names(chunk.split("\0"))) for chunk in rest.split("\1")[:len(lines)]], p.stderr.decode()


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def fish_candidates(script, work, line):
    p = subprocess.run(["fish", "--no-config", "-c", "source %s; complete -C%s" % (script, shlex_quote(line))],
                       cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    got = set()
    for l in p.stdout.decode("utf-8", "replace").splitlines():
        c = l.split("\t", 1)[0]
        # fish gives the whole token of --color=VALUE.
        got.add(c.split("=", 1)[1] if c.startswith("--") and "=" in c else c)
    return names(got)


def zsh_candidates(fpath, work, line):
    """The listing that zsh shows for the line in a terminal (two tabs), its words."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.environ["TERM"] = "dumb"
        os.execvp("zsh", ["zsh", "-f", "-i"])

    def read(until, timeout, quiet=None):
        """What the terminal shows until `until` has come, or nothing came for `quiet` seconds."""
        out, end, last = b"", time.time() + timeout, time.time()
        while time.time() < end and (until is None or until not in out):
            if quiet and out and time.time() - last > quiet:
                break
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    out += os.read(fd, 65536)
                except OSError:
                    break
                last = time.time()
        return out

    try:
        os.write(fd, ("unset zle_bracketed_paste; PS1='%%%% '; fpath=(%s $fpath); autoload -Uz compinit;"
                      " compinit -u -D; setopt nobeep; zstyle ':completion:*' menu no; LISTMAX=10000;"
                      " print READY\n" % fpath).encode())
        read(b"\nREADY\r\n", 20)
        read(None, 0.3, quiet=0.2)
        os.write(fd, (line + "\t\t").encode())
        out = read(b"\r\n% ", 10).decode("utf-8", "replace")
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    out = re.sub(r"\x1b\[[?0-9;]*[A-Za-z]", "", out)
    listing = out.split("\r\r\n", 1)[1] if "\r\r\n" in out else ""
    words = []
    for row in listing.split("\r\n% ", 1)[0].split("\r\n"):
        # An option is listed with its description after " -- ".
        words += row.split(" -- ", 1)[0].split()
    return names(words)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    src = os.path.abspath(argv[1])
    table = CASES
    if len(argv) == 3:
        helptext = subprocess.run([argv[2], "--help"], stdout=subprocess.PIPE).stdout.decode("latin-1")
        options = set(re.findall(r"--[a-z][a-z0-9-]*", helptext)) - UNRECOGNISED
        table = table + [("kvor --", (options, set()))]
    if not os.path.isfile(BASH_COMPLETION) or not shutil.which("bash"):
        print("skipped: bash-completion is absent (%s)" % BASH_COMPLETION)
        return 77
    problems, ran = [], []
    with tempfile.TemporaryDirectory(prefix="kvor-completion.") as work:
        for f in FILES:
            open(os.path.join(work, f), "w").close()
        for d in DIRS:
            os.mkdir(os.path.join(work, d))
        shutil.copy(os.path.join(src, "examples", "sample.lib"), work)
        shutil.copy(os.path.join(src, "tests", "fixtures", "sym", "alias.kicad_sym"), work)
        folder = os.path.join(src, "tests", "fixtures", "symdir", "dir.kicad_symdir")
        for f in os.listdir(folder):
            shutil.copy(os.path.join(folder, f), os.path.join(work, "dir.kicad_symdir"))

        table = table + BASH_ONLY
        registered, got, err = bash_candidates(os.path.join(src, "completions", "kvor.bash"), work, [l for l, _ in table])
        if registered.strip() != "complete -F _kvor kvor":
            problems.append("bash: complete -p kvor says %r (%s)" % (registered, err.strip()))
        for (line, want), g in zip(table, got):
            judge("bash", line, g, want, problems)
        ran.append("bash")

        if shutil.which("fish"):
            for line, want in table[:len(table) - len(BASH_ONLY)] + [("kvor --color=", {"auto", "always", "never"})]:
                judge("fish", line, fish_candidates(os.path.join(src, "completions", "kvor.fish"), work, line),
                      want, problems)
            ran.append("fish")
        else:
            print("fish is absent: its completion is not run")

        if shutil.which("zsh"):
            p = subprocess.run(["zsh", "-n", os.path.join(src, "completions", "_kvor")], stderr=subprocess.PIPE)
            if p.returncode != 0:
                problems.append("zsh -n: %s" % p.stderr.decode().strip())
            else:
                for line, want in table[:len(table) - len(BASH_ONLY)]:
                    if isinstance(want, set) and len(want) < 2:
                        continue  # zsh puts a single candidate on the line instead of listing it
                    judge("zsh", line, zsh_candidates(os.path.join(src, "completions"), work, line), want,
                          problems)
            ran.append("zsh")
        else:
            print("zsh is absent: its completion is not run")
    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("completions hold in %s: %d command lines" % (", ".join(ran), len(table)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

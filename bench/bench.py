#!/usr/bin/env python3
"""Speed and memory of kvor's conversions, next to what the machine needs
merely to read and write the same bytes.

    python3 bench/bench.py [--runs N] [--only lib|net|io|sym|upgrade|mem] [--verify] [--kicad PATH] ...

Builds kvor in Release mode into build-bench/, makes the inputs in
build-bench/inputs/ (kept between runs), runs every case several times, each
run a fresh process, and prints one table:

  input      the case
  bytes      size of the input file (of all the files, for --check)
  median s   median wall time of `kvor IN OUT`
  cpu s      median processor time (user + system) of that command, over
             all its threads: a large library or netlist is converted on
             several threads at once, so this may exceed the wall time
  MB/s       bytes / median (MB = 10^6 bytes)
  peak MB    peak resident memory of the kvor process (largest over the runs)
  mem/size   peak resident memory / input size
  x cat      median / median of `cat IN > OUT` on the same file, same run
  x wc       median / median of `wc -l IN` on the same file, same run
  x sync     median / median of `dd if=IN of=OUT conv=fsync`: the same
             bytes copied and synced to the disk, as kvor's output is when
             it replaces its own input (any other output is not synced)
and, for the sym cases when KiCad is given:
  KiCad s    median wall time of KiCad's re-save of the same file, same run
  KiCad MB   its peak resident memory
  x faster   KiCad s / median s
  x cpu      KiCad's median processor time / kvor's
  as KiCad   whether kvor's output is KiCad's (but for the generator lines)

Inputs: the largest real libraries of ../shared/corpus/lib; libraries of about
5 MB and 50 MB made of real components of that corpus (shuffled with a fixed
seed, duplicates renamed); netlists of 10^4, 10^5 and 10^6 nodes made by
../shared/tools/gennet.py (through bench/net_bench.py). Without ../shared, the
libraries and netlists come from generators of our own (same sizes, fixed
seeds).

The sym cases normalise KiCad 6+ symbol libraries (`kvor IN.kicad_sym
OUT.kicad_sym`, what KiCad 9's `sym upgrade --force` re-save writes): the
five largest .kicad_sym files of ../shared/corpus/sym (by the bytes of its
SOURCES.tsv), libraries of about 5 MB and 50 MB of KiCad 9's version made of
the corpus's symbols (bench/sym_bench.py: whole libraries again and again,
each copy's names given a suffix of its own; the test fixtures' symbols
without the corpus), the 50 MB library once more on one processor (`taskset`:
kvor then converts without helper threads), and `kvor --check` over every
.kicad_sym, .lib and .net file of ../shared/corpus in one run. With --kicad
(or KVOR_KICAD_CLI: KiCad 9's kicad-cli, or a script that runs it with the
same arguments), KiCad's re-save of each sym case (`sym upgrade --force IN -o
OUT`) runs in every round beside kvor's, so that the ratio compares times
taken under the same load; the table shows its median, its peak memory, the
ratio and whether kvor's output is KiCad's, byte for byte (but for the two
generator lines, which kvor writes as its own for a file of an older
version). Without KiCad the ratios are not measured, and said so.

The upgrade cases convert legacy libraries to KiCad 6+ symbol libraries
(`kvor IN.lib OUT.kicad_sym`, the .dcm beside the library when the corpus has
one): the 2.3 MB FPGA_Xilinx_Virtex7 and Regulator_Linear (a small library
that KiCad takes half a minute on) of the corpus, and the 50 MB library.
Their "x cat" is against `cat` of a file of the output's size (the output is
about five times the input). With --kicad, KiCad's `sym upgrade` of the
corpus cases is timed once (it takes seconds to minutes), and KiCad is asked
to load kvor's output (`sym upgrade --force`).

The mem group (--only mem, not among the defaults) prints the peak memory
table of the normalisation of every .kicad_sym file of ../shared/corpus/sym
over 1 MB (`kvor IN OUT`, each run a fresh process, the largest peak of
--runs runs): its bytes, the peak resident memory, the ratio of that to the
file's size, and the ratio of what the file adds to the floor (the peak of
the same command on the smallest library of the corpus, what the process
takes whatever its input: its code, the C library, the helpers' stacks) to
the size; checked against at most 2x the file.

Then the checks: 50 MB library within 8x cat and below 4x its size in memory,
10^6-node netlist under 2 s, and linear growth (the 10x larger input at most
12x the processor time) for libraries (5 MB vs 50 MB), netlists (10^5 vs
10^6) and symbol libraries (sym-5MB vs sym-50MB); the upgrade at least 300x
faster than KiCad on FPGA_Xilinx_Virtex7 and under 1 s on Regulator_Linear,
KiCad loading both outputs; the normalisation at least 300x faster than
KiCad's re-save on each of the five largest files, peak memory at most 3x the
input on every sym case, the output on threads the same bytes as on one
processor and at least 1.5x faster with 4 processors or more, and
`--check` over the corpus under 1 s. The runs go round by round over all
cases, so that a change of the machine's load falls on every case alike.
Exit status: 0 when every check passed, 1 when one failed or kvor failed on an
input, 2 when the benchmark could not be set up.

Python 3 standard library only.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

LIB_SIZES = [('lib-5MB', 5_000_000), ('lib-50MB', 50_000_000)]
NET_SIZES = [10_000, 100_000, 1_000_000]   # nodes
REAL_LIBS = 3           # how many of the largest real libraries
LIB_SEED = 20261218


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def die(msg):
    log('bench: ' + msg)
    sys.exit(2)


# ---------------------------------------------------------------- building

def build(build_dir, jobs):
    """Release build of kvor (no test suite); returns the binary's path."""
    log(f'building kvor (Release) in {build_dir}')
    cfg = ['cmake', '-S', ROOT, '-B', build_dir, '-DCMAKE_BUILD_TYPE=Release', '-DKVOR_TESTS=OFF']
    for cmd in (cfg, ['cmake', '--build', build_dir, '-j', str(jobs), '--target', 'kvor']):
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stdout)
            die('build failed: ' + ' '.join(cmd))
    return os.path.join(build_dir, 'kvor')


def compile_tool(build_dir, name, core=False):
    """A helper program of bench/ (NAME.cpp), optionally linked to the same
    core library as kvor; its path, or None when it does not build."""
    src = os.path.join(ROOT, 'bench', name + '.cpp')
    out = os.path.join(build_dir, name)
    deps = [src]
    cmd = ['g++', '-std=c++17', '-O2', '-DNDEBUG', '-D_GNU_SOURCE', '-Wall', '-Wextra', src, '-o', out]
    if core:
        # The layers' libraries, highest first, as the linker needs them.
        libs = [os.path.join(build_dir, 'libkvor_%s.a' % d)
                for d in ('frontend', 'editor', 'netlist', 'library', 'io')]
        if not all(os.path.exists(lib) for lib in libs):
            return None
        deps.extend(libs)
        for d in ('io', 'library', 'netlist', 'editor', 'frontend'):
            cmd[-3:-3] = ['-I', os.path.join(ROOT, d)]
        cmd[-2:-2] = libs + ['-lpthread']
    if os.path.exists(out) and os.path.getmtime(out) > max(os.path.getmtime(d) for d in deps):
        return out
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        sys.stderr.write(r.stdout)
        return None
    return out


# ---------------------------------------------------------------- library inputs

DEF_RE = re.compile(rb'^DEF\s', re.I)
ENDDEF_RE = re.compile(rb'^ENDDEF\s*$', re.I)
ALIAS_RE = re.compile(rb'^ALIAS(\s|$)', re.I)


def split_components(data):
    """The DEF ... ENDDEF blocks of a library, each a list of lines (bytes,
    line end included). Text between them (comments, header) is dropped."""
    comps, cur = [], None
    for line in data.splitlines(keepends=True):
        if cur is None:
            if DEF_RE.match(line):
                cur = [line]
        else:
            cur.append(line)
            if ENDDEF_RE.match(line.rstrip()):
                comps.append(cur)
                cur = None
    return comps


def loadable(shared, files, work, jobs):
    """The corpus libraries that the reference checker can load (cached)."""
    cache = os.path.join(work, 'loadable.txt')
    tool = os.path.join(shared, 'tools', 'libsem.py')
    if os.path.exists(cache):
        with open(cache) as f:
            known = set(f.read().split('\n'))
        return [p for p in files if os.path.basename(p) in known]
    if not os.path.exists(tool):
        return files
    log(f'checking which of {len(files)} corpus libraries load (once)')

    def ok(path):
        r = subprocess.run([sys.executable, tool, '-q', path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0

    with concurrent.futures.ThreadPoolExecutor(jobs) as ex:
        good = [p for p, g in zip(files, ex.map(ok, files)) if g]
    with open(cache, 'w') as f:
        f.write('\n'.join(os.path.basename(p) for p in good))
    return good


def rename_component(comp, taken, serial):
    """The component with its name and aliases made unique among taken."""
    def fresh(name):
        if name not in taken:
            taken.add(name)
            return name
        while True:
            serial[0] += 1
            cand = name + b'_D%d' % serial[0]
            if cand not in taken:
                taken.add(cand)
                return cand

    out = []
    old = new = b''
    for line in comp:
        if DEF_RE.match(line):
            words = line.split(b' ')
            tilde = words[1].startswith(b'~')
            old = words[1][1:] if tilde else words[1]
            new = fresh(old)
            words[1] = (b'~' if tilde else b'') + new
            line = b' '.join(words)
        elif ALIAS_RE.match(line):
            end = line[len(line.rstrip(b'\r\n')):]
            words = line.rstrip(b'\r\n').split()
            line = b' '.join([words[0]] + [fresh(w) for w in words[1:]]) + end
        elif line.startswith(b'F1 ') and new != old:
            line = line.replace(b'"' + old + b'"', b'"' + new + b'"', 1)
        out.append(line)
    return new, out


def lib_header():
    return b'EESchema-LIBRARY Version 2.4\n#encoding utf-8\n'


def lib_footer():
    return b'#\n#End Library\n'


def write_library(path, comps, target):
    """Writes components (cycled) until the file holds target bytes."""
    taken, serial = set(), [0]
    size = 0
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(lib_header())
        size += len(lib_header())
        i = 0
        while size < target:
            name, lines = rename_component(comps[i % len(comps)], taken, serial)
            block = b'#\n# ' + name + b'\n#\n' + b''.join(lines)
            f.write(block)
            size += len(block)
            i += 1
        f.write(lib_footer())
    os.replace(tmp, path)


def corpus_components(files):
    comps = []
    for p in files:
        with open(p, 'rb') as f:
            comps += split_components(f.read())
    random.Random(LIB_SEED).shuffle(comps)
    return comps


def synthetic_components(count):
    """Components of our own when no corpus is at hand: fields, footprint
    filters, aliases, graphics of every kind and pins, in the shapes real
    libraries have (ICs with dozens of pins, passives with two)."""
    rnd = random.Random(LIB_SEED)
    comps = []
    etypes = 'IOBTPUWwCEN'
    for k in range(count):
        ic = rnd.random() < 0.4
        npins = rnd.randint(8, 144) if ic else 2
        name = b'%s%d' % (rnd.choice([b'MCU_', b'OPAMP_', b'REG_', b'R_', b'C_', b'CONN_']), k)
        ref = b'U' if ic else rnd.choice([b'R', b'C', b'J'])
        lines = [b'DEF %s %s 0 %d Y Y %d F N\n' % (name, ref, rnd.choice([0, 20, 40]), rnd.choice([1, 1, 2]))]
        lines.append(b'F0 "%s" %d %d 50 H V L CNN\n' % (ref, rnd.randint(-500, 500), rnd.randint(-500, 500)))
        lines.append(b'F1 "%s" 0 -150 50 H V C CNN\n' % name)
        lines.append(b'F2 "Package_SO:SOIC-%d_3.9x4.9mm_P1.27mm" 0 -250 50 H I C CIN\n' % npins)
        lines.append(b'F3 "http://example.org/ds/%s.pdf" 0 -350 50 H I C CNN\n' % name)
        if rnd.random() < 0.2:
            lines.append(b'ALIAS %s_A %s_B\n' % (name, name))
        if rnd.random() < 0.7:
            lines += [b'$FPLIST\n', b' SOIC*3.9x4.9mm*P1.27mm*\n', b' DIP*W7.62mm*\n', b'$ENDFPLIST\n']
        lines.append(b'DRAW\n')
        h = (npins // 2 + 1) * 100
        lines.append(b'S -300 %d 300 -%d 0 1 10 f\n' % (h, h))
        lines.append(b'P 3 0 1 0 -100 50 0 -50 100 50 N\n')
        lines.append(b'C 0 0 %d 0 1 0 N\n' % rnd.randint(10, 100))
        lines.append(b'A 0 0 50 1800 0 0 1 0 N -50 0 50 0\n')
        lines.append(b'T 0 0 %d 50 0 0 1 %s Normal 0 C C\n' % (rnd.randint(-100, 100), ref))
        for p in range(npins):
            side = p * 2 // npins
            y = h - 100 - (p % max(1, npins // 2)) * 100
            lines.append(b'X PIN%d %d %d %d 200 %s 50 50 1 1 %s\n'
                         % (p + 1, p + 1, -500 if side == 0 else 500, y, b'R' if side == 0 else b'L',
                            etypes[rnd.randrange(len(etypes))].encode()))
        lines.append(b'ENDDRAW\nENDDEF\n')
        comps.append(lines)
    return comps


def make_lib_inputs(shared, work, jobs):
    """[(label, path)] of the library cases."""
    cases = []
    corpus = os.path.join(shared, 'corpus', 'lib') if shared else None
    files = []
    if corpus and os.path.isdir(corpus):
        files = sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.lower().endswith('.lib'))
        files = loadable(shared, files, work, jobs)
    if files:
        for p in sorted(files, key=os.path.getsize, reverse=True)[:REAL_LIBS]:
            # The name without its extension (dots and all), after the
            # corpus's owner__repository__ prefix.
            label = os.path.basename(p).rsplit('.', 1)[0]
            label = label.split('__')[-1] if '__' in label else label
            dst = os.path.join(work, 'real_' + re.sub(r'[^A-Za-z0-9_.-]', '_', label) + '.lib')
            if not os.path.exists(dst):
                shutil.copyfile(p, dst)
            cases.append(('real ' + label, dst))
    comps = None
    for label, size in LIB_SIZES:
        dst = os.path.join(work, label.replace('-', '_') + ('' if files else '_gen') + '.lib')
        if not os.path.exists(dst):
            if comps is None:
                comps = corpus_components(files) if files else synthetic_components(4000)
            log(f'making {dst}')
            write_library(dst, comps, size)
        cases.append((label, dst))
    return cases


# ---------------------------------------------------------------- symbol library cases

SYM_REAL = ['FPGA_Xilinx_Virtex7', 'Regulator_Linear']


def make_upgrade_inputs(shared, work, lib_cases):
    """[(label, path)] of the upgrade cases: the real libraries of SYM_REAL
    (each with its .dcm beside it, under the same base name) and the 50 MB
    library."""
    cases = []
    corpus = os.path.join(shared, 'corpus', 'lib') if shared else None
    for name in SYM_REAL:
        if not corpus or not os.path.isdir(corpus):
            break
        found = [n for n in os.listdir(corpus) if n.endswith('__' + name + '.lib')]
        if not found:
            continue
        src = os.path.join(corpus, found[0])
        dst = os.path.join(work, 'sym_' + name + '.lib')
        if not os.path.exists(dst):
            shutil.copyfile(src, dst)
        dcm = src[:-4] + '.dcm'
        if os.path.exists(dcm) and not os.path.exists(dst[:-4] + '.dcm'):
            shutil.copyfile(dcm, dst[:-4] + '.dcm')
        cases.append(('upgrade ' + name, dst))
    cases += [('upgrade ' + label, path) for label, path in lib_cases if label == 'lib-50MB']
    return cases


SYM_LARGEST = 5         # how many of the largest real .kicad_sym files
SYM_SIZES = [('sym-5MB', 5_000_000), ('sym-50MB', 50_000_000)]


def make_sym_inputs(shared, work):
    """[(label, path)] of the normalisation cases: the largest .kicad_sym
    files of the corpus (copied, so that no run touches the corpus) and the
    synthetic libraries."""
    sys.path.insert(0, os.path.join(ROOT, 'bench'))
    import sym_bench
    cases = []
    for src in sym_bench.largest(shared, SYM_LARGEST):
        dst = os.path.join(work, 'real_' + os.path.basename(src))
        if not os.path.exists(dst):
            shutil.copyfile(src, dst)
        cases.append(('sym ' + sym_bench.label_of(src), dst))
    libs = None
    for label, size in SYM_SIZES:
        dst = os.path.join(work, label.replace('-', '_') + ('' if shared else '_fixtures') + '.kicad_sym')
        if not os.path.exists(dst):
            if libs is None:
                libs = sym_bench.source_symbols(sym_bench.sources(shared, os.path.join(ROOT, 'tests', 'fixtures')))
                if not libs:
                    die('no .kicad_sym file of version %s to make the symbol libraries of' % sym_bench.VERSION.decode())
            log(f'making {dst}')
            sym_bench.write_library(dst, libs, size)
        cases.append((label, dst))
    dst = os.path.join(work, 'sym_embed_100MB.kicad_sym')
    if not os.path.exists(dst):
        log(f'making {dst}')
        write_embedded(dst, EMBED_SIZE)
    cases.append(('sym-embed-100MB', dst))
    return cases


EMBED_SIZE = 100_000_000   # bytes of base64 data embedded in one symbol


def write_embedded(path, size):
    """A library of one symbol that embeds a file of size bytes of base64
    text, in KiCad's lines of 76."""
    rnd = random.Random(LIB_SEED)
    alphabet = b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
    line = bytes(rnd.choice(alphabet) for _ in range(76 * 64))
    with open(path, 'wb') as f:
        f.write(b'(kicad_symbol_lib\n\t(version 20241209)\n\t(generator "kicad_symbol_editor")\n'
                b'\t(generator_version "9.0")\n\t(symbol "E"\n\t\t(exclude_from_sim no)\n\t\t(in_bom yes)\n'
                b'\t\t(on_board yes)\n\t\t(embedded_fonts no)\n\t\t(embedded_files\n\t\t\t(file\n'
                b'\t\t\t\t(name "big.pdf")\n\t\t\t\t(type datasheet)\n\t\t\t\t(data |')
        done = 0
        first = True
        while done < size:
            for k in range(0, len(line), 76):
                if done >= size:
                    break
                if not first:
                    f.write(b'\n\t\t\t\t\t')
                first = False
                f.write(line[k:k + 76])
                done += 76
        f.write(b'|\n\t\t\t\t)\n\t\t\t\t(checksum "")\n\t\t\t)\n\t\t)\n\t)\n)\n')


MEM_MIN = 1_000_000  # the mem group: corpus .kicad_sym files over this size
MEM_TARGET = 2.0     # peak resident memory at most this many times the file


def mem_table(runone, kvor, shared, outdir, runs):
    """The mem group: [(name, bytes, peak)] of every corpus .kicad_sym file
    over MEM_MIN and the floor (the peak for the smallest file), or None
    without the corpus."""
    sys.path.insert(0, os.path.join(ROOT, 'bench'))
    import sym_bench
    rows = sym_bench.corpus_rows(shared)
    if not rows:
        return None
    d = os.path.join(shared, 'corpus', 'sym')
    big = sorted((r for r in rows if r[1] > MEM_MIN), key=lambda r: r[0])
    small = min(rows, key=lambda r: (r[1], r[0]))
    out = os.path.join(outdir, 'mem.kicad_sym')

    def peak(path):
        best = 0
        with open(os.devnull, 'wb') as errlog:
            for _ in range(max(1, runs)):
                if os.path.exists(out):
                    os.remove(out)
                _t, _c, rss, _rc = run_once(runone, [kvor, path, out], '-', errlog)
                best = max(best, rss)
        return best

    floor = peak(os.path.join(d, small[0]))
    return [(r[0], r[1], peak(os.path.join(d, r[0]))) for r in big], floor


def mem_report(res):
    """The table of mem_table and its checks [(passed, text)]."""
    rows, floor = res
    head = ['file', 'bytes', 'peak MB', 'peak/size', 'over floor/size']
    body = [[n[:72], str(b), '%.1f' % (p / 1e6), '%.2f' % (p / b), '%.2f' % ((p - floor) / b)] for n, b, p in rows]
    w = [max(len(x[i]) for x in [head] + body) for i in range(len(head))]
    lines = ['peak memory of kvor IN OUT, corpus .kicad_sym files over %d bytes (floor %.1f MB: the peak for'
             ' the smallest file)' % (MEM_MIN, floor / 1e6)]
    for x in [head] + body:
        lines.append('  '.join(x[i].ljust(w[i]) if i == 0 else x[i].rjust(w[i]) for i in range(len(x))))
    checks = [(p <= MEM_TARGET * b, f'{n}: peak memory {p / 1e6:.1f} MB = {p / b:.2f}x the file'
               f' (target <= {MEM_TARGET:g}x)') for n, b, p in rows]
    return '\n'.join(lines), checks


def check_files(shared):
    """Every .kicad_sym, .lib and .net file of the corpus (those in folders
    too), in name order; [] without the corpus."""
    corpus = os.path.join(shared, 'corpus') if shared else None
    if not corpus or not os.path.isdir(corpus):
        return []
    found = []
    for d, dirs, files in os.walk(corpus):
        dirs.sort()
        found += [os.path.join(d, f) for f in sorted(files) if f.endswith(('.kicad_sym', '.lib', '.net'))]
    return found


def one_cpu():
    """A processor that this process may run on: where the one-processor
    case runs."""
    try:
        return min(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return 0


def cpus():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def kicad_env(cli):
    """The environment for kicad-cli: for a binary unpacked outside the
    system (DIR/usr/bin/kicad-cli with its libraries in DIR/usr/lib...), its
    libraries first on LD_LIBRARY_PATH; for a script (a wrapper that sets up
    its own), or a kicad-cli of the system, the environment as it is."""
    env = dict(os.environ)
    try:
        with open(cli, 'rb') as f:
            elf = f.read(4) == b'\x7fELF'
    except OSError:
        elf = False
    usr = os.path.dirname(os.path.dirname(os.path.abspath(cli)))
    libs = [os.path.join(usr, 'lib', 'x86_64-linux-gnu'), os.path.join(usr, 'lib')]
    libs = [d for d in libs if os.path.isdir(d)]
    if elf and libs and not cli.startswith('/usr/'):
        env['LD_LIBRARY_PATH'] = ':'.join(libs + [env.get('LD_LIBRARY_PATH', '')]).rstrip(':')
    return env


def kicad_runs(runone, cli, results, outdir):
    """For every upgrade case of the corpus: one timed `kicad-cli sym upgrade` of
    its input, and whether KiCad loads kvor's output (a forced re-save)."""
    env = kicad_env(cli)
    for r in results:
        if r['kind'] != 'upgrade' or r['label'] == 'upgrade lib-50MB' or r['failed']:
            continue
        d = tempfile.mkdtemp(prefix='kicad-', dir=outdir)
        base = os.path.join(d, os.path.basename(r['path']))
        shutil.copyfile(r['path'], base)
        if os.path.exists(r['path'][:-4] + '.dcm'):
            shutil.copyfile(r['path'][:-4] + '.dcm', base[:-4] + '.dcm')
        log(f"kicad-cli sym upgrade {os.path.basename(r['path'])} (one run)")
        out = os.path.join(d, 'kicad.kicad_sym')
        with open(os.path.join(d, 'log'), 'ab') as errlog:
            rr = subprocess.run([runone, '-', '--', cli, 'sym', 'upgrade', base, '-o', out], stdout=subprocess.PIPE,
                                stderr=errlog, stdin=subprocess.DEVNULL, env=env, check=True)
            secs, _cpu, peak_kb, status = rr.stdout.split()
            r['kicad'] = float(secs) if int(status) == 0 and os.path.exists(out) else None
            r['kicad_peak'] = int(peak_kb) * 1024
            mine = os.path.join(d, 'kvor.kicad_sym')
            shutil.copyfile(r['out'], mine)
            re_out = os.path.join(d, 're.kicad_sym')
            rl = subprocess.run([cli, 'sym', 'upgrade', '--force', mine, '-o', re_out], stdout=subprocess.DEVNULL,
                                stderr=errlog, stdin=subprocess.DEVNULL, env=env)
            r['kicad_loads'] = rl.returncode == 0 and os.path.exists(re_out)
        shutil.rmtree(d, ignore_errors=True)


# ---------------------------------------------------------------- netlist inputs

def make_net_inputs(shared, work):
    """[(label, path)] of the netlist cases, made by the netlist benchmark's
    own maker (gennet.py of the shared tools, or its generator without them)."""
    sys.path.insert(0, os.path.join(ROOT, 'bench'))
    import net_bench
    cases = []
    have = shared and os.path.exists(os.path.join(shared, 'tools', 'gennet.py'))
    for nodes in NET_SIZES:
        label = 'net-1e%d' % (len(str(nodes)) - 1)
        dst = os.path.join(work, label.replace('-', '_') + ('' if have else '_gen') + '.net')
        if not os.path.exists(dst):
            log(f'making {dst}')
            net_bench.make_netlist(dst + '.tmp', nodes, shared if have else os.path.join(work, 'no-shared'))
            os.replace(dst + '.tmp', dst)
        cases.append((label, dst))
    return cases


# ---------------------------------------------------------------- measuring

def run_once(runone, argv, stdout_path, errlog, env=None):
    """One fresh process: (seconds, cpu seconds, peak RSS in bytes, exit status)."""
    r = subprocess.run([runone, stdout_path, '--'] + argv, stdout=subprocess.PIPE, stderr=errlog,
                       stdin=subprocess.DEVNULL, check=True, env=env)
    secs, cpu, peak_kb, status = r.stdout.split()
    return float(secs), float(cpu), int(peak_kb) * 1024, int(status)


def case_state(case, outdir, runone, kicad):
    """What one case runs and what its runs measured so far. An upgrade case
    writes a .kicad_sym file, and its cat copies a file of that output's size
    (made by one run of kvor here). A sym case runs KiCad's re-save too when
    kicad (its command) is given. The check case reads all its files and
    writes nothing: its cat and wc read them all, and it has no dd."""
    label, path, kvor, kind = case['label'], case['path'], case['cmd'], case['kind']
    ext = '.kicad_sym' if kind in ('upgrade', 'sym') else os.path.splitext(path)[1]
    out = os.path.join(outdir, 'out' + ext)
    out_cat = os.path.join(outdir, 'cat.out')
    err = os.path.join(outdir, 'stderr.txt')
    cat_in = path
    if kind == 'upgrade':
        with open(err, 'ab') as errlog:
            run_once(runone, kvor + [path, out], '-', errlog)
        cat_in = os.path.join(outdir, 'cat.in')
        if os.path.exists(out):
            shutil.copyfile(out, cat_in)
        else:
            shutil.copyfile(path, cat_in)
    # command, its standard output, the file it writes (removed before each
    # run), the environment (None: this one)
    if kind == 'check':
        files = case['files']
        out = os.path.join(outdir, 'check.txt')
        cmds = {
            'kvor': (kvor + files, out, out, None),
            'cat': (['cat'] + files, out_cat, out_cat, None),
            'wc': (['wc', '-l'] + files, '-', None, None),
        }
        size = sum(os.path.getsize(f) for f in files)
    else:
        cmds = {
            'kvor': (kvor + [path, out], '-', out, None),
            'cat': (['cat', cat_in], out_cat, out_cat, None),
            'wc': (['wc', '-l', path], '-', None, None),
            'sync': (['dd', 'if=' + path, 'of=' + out_cat, 'bs=1M', 'conv=fsync', 'status=none'], '-', out_cat, None),
        }
        size = os.path.getsize(path)
    if kind == 'sym' and kicad and not case.get('same_as'):
        kout = os.path.join(outdir, 'kicad.kicad_sym')
        cmds['kicad'] = (kicad['cmd'] + ['sym', 'upgrade', '--force', path, '-o', kout], '-', kout, kicad['env'])
    return {'label': label, 'path': path, 'kind': kind, 'bytes': size, 'out': out, 'err': err, 'cmds': cmds,
            'times': {k: [] for k in cmds}, 'cpus': {k: [] for k in cmds}, 'peaks': {k: 0 for k in cmds},
            'status': {}, 'failed': None, 'ok_status': case.get('ok_status', (0,))}


def run_round(runone, st, timed):
    """One run of each command of a case (kvor, cat, wc, dd, KiCad)."""
    with open(st['err'], 'ab') as errlog:
        for k, (argv, so, made, env) in st['cmds'].items():
            if made and os.path.exists(made):
                os.unlink(made)
            t, c, rss, rc = run_once(runone, argv, so, errlog, env)
            st['status'][k] = rc
            if k == 'kicad':
                # KiCad failing is a finding about the input (it is judged
                # below), not a failure of kvor's case.
                pass
            elif rc not in (st['ok_status'] if k == 'kvor' else (0,)) and st['failed'] is None:
                st['failed'] = f'{k} exited {rc}'
            if not timed:
                continue  # warm-up: page cache, binary loaded
            st['times'][k].append(t)
            st['cpus'][k].append(c)
            st['peaks'][k] = max(st['peaks'][k], rss)


def measure(runone, cases, outdir, runs, kicad):
    """Runs every case runs times after one warm-up, round by round: each
    round runs every case once, so that a change in the machine's load over
    the benchmark falls on all cases alike (the growth checks compare them)."""
    states = []
    for n, case in enumerate(cases):
        d = os.path.join(outdir, str(n))
        os.makedirs(d)
        states.append(case_state(case, d, runone, kicad))
    for i in range(runs + 1):
        log('warm-up round' if i == 0 else f'round {i} of {runs}')
        for st in states:
            run_round(runone, st, i > 0)
    results = []
    for st in states:
        failed = st['failed']
        if failed:
            with open(st['err'], 'rb') as f:
                msg = f.read(600).decode(errors='replace').strip()
            failed += (': ' + msg) if msg else ''
        med = {k: statistics.median(v) for k, v in st['times'].items()}
        r = {
            'label': st['label'], 'path': st['path'], 'kind': st['kind'], 'bytes': st['bytes'],
            'median': med['kvor'], 'cpu': statistics.median(st['cpus']['kvor']), 'cat': med['cat'], 'wc': med['wc'],
            'sync': med.get('sync'), 'peak': st['peaks']['kvor'], 'failed': failed, 'out': st['out'], 'err': st['err'],
            'out_bytes': os.path.getsize(st['out']) if os.path.exists(st['out']) else 0,
            'status': st['status'].get('kvor'),
        }
        if 'kicad' in st['cmds']:
            kout = st['cmds']['kicad'][2]
            ok = st['status']['kicad'] == 0 and os.path.exists(kout)
            r['kicad'] = med['kicad'] if ok else None
            r['kicad_cpu'] = statistics.median(st['cpus']['kicad']) if ok else None
            r['kicad_peak'] = st['peaks']['kicad']
            r['kicad_out'] = kout if ok else None
        results.append(r)
    return results


def without_generator(data):
    """A .kicad_sym file's bytes without its generator lines (the header's
    third and fourth lines when they are those)."""
    lines = data.split(b'\n', 5)
    keep = [x for i, x in enumerate(lines[:5]) if not (1 <= i <= 4 and x.startswith(b'\t(generator'))]
    return b'\n'.join(keep + lines[5:])


def compare_outputs(results):
    """After the runs, while the outputs are still there: whether each sym
    case's output is KiCad's (but for the generator lines), and whether the
    one-processor case wrote what the same input on threads gave."""
    by = {r['label']: r for r in results}
    for r in results:
        if r['kind'] != 'sym' or r['failed'] or not os.path.exists(r['out']):
            continue
        if r.get('kicad_out'):
            with open(r['out'], 'rb') as a, open(r['kicad_out'], 'rb') as b:
                r['as_kicad'] = without_generator(a.read()) == without_generator(b.read())
        base = by.get(r.get('same_as'))
        if base and not base['failed'] and os.path.exists(base['out']):
            with open(r['out'], 'rb') as a, open(base['out'], 'rb') as b:
                r['same_bytes'] = a.read() == b.read()


def check_agreement(r, shared):
    """How kvor --check's verdicts on the corpus's .kicad_sym files (a line
    FILE:LINE on standard output for a file that would change) agree with what
    KiCad 9's re-save does to them (SOURCES.tsv: same, differs, refused; a
    file that kvor cannot read is named in a message). (agreeing, of, the
    files where they differ)."""
    sys.path.insert(0, os.path.join(ROOT, 'bench'))
    import sym_bench
    if not os.path.exists(r['out']):
        return None
    listed = set()
    with open(r['out'], 'rb') as f:
        for line in f:
            listed.add(os.path.basename(line.rstrip(b'\n').rsplit(b':', 1)[0]).decode(errors='replace'))
    with open(r['err'], 'rb') as f:
        # the messages that refuse a file; warnings name files that kvor reads
        errs = '\n'.join(x for x in f.read().decode(errors='replace').split('\n') if ': warning: ' not in x)
    agree, total, wrong = 0, 0, []
    for name, _, k9 in sym_bench.corpus_rows(shared, own_kicad=True):
        if k9 not in ('same', 'differs', 'refused'):
            continue
        total += 1
        if name in listed:
            verdict = 'differs'
        elif (name + ':') in errs:
            verdict = 'refused'
        else:
            verdict = 'same'
        if verdict == k9:
            agree += 1
        else:
            wrong.append(f'{name} (kvor: {verdict}, KiCad: {k9})')
    return agree, total, wrong


def verify(res, shared):
    """Whether kvor's output means what its input means (reference checkers)."""
    if res['out'].endswith('.kicad_sym') or res['kind'] == 'check':
        return 'n/a'
    lib = res['path'].endswith('.lib')
    tool = os.path.join(shared, 'tools', 'libsem.py' if lib else 'netsem.py')
    if not os.path.exists(tool) or not os.path.exists(res['out']):
        return 'n/a'
    # the order of the drawing items of a component carries no meaning
    opts = ['--same', '-q'] + (['--unordered'] if lib else [])
    r = subprocess.run([sys.executable, tool] + opts + [res['path'], res['out']],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return 'same' if r.returncode == 0 else f'DIFFERS ({r.returncode})'


# ---------------------------------------------------------------- report

def table(results):
    head = ['input', 'bytes', 'median s', 'cpu s', 'MB/s', 'peak MB', 'mem/size', 'x cat', 'x wc', 'x sync']
    if any('verified' in r for r in results):
        head.append('meaning')
    kicad = any('kicad' in r for r in results)
    loads = any('kicad_loads' in r for r in results)
    same = any('as_kicad' in r for r in results)
    if kicad:
        head += ['KiCad s', 'KiCad MB', 'x faster'] + (['x cpu'] if same else []) + (['KiCad loads'] if loads else []) + \
            (['as KiCad'] if same else [])
    rows = []
    for r in results:
        row = [r['label'], str(r['bytes']), '%.4f' % r['median'], '%.4f' % r['cpu'],
               '%.1f' % (r['bytes'] / 1e6 / r['median']), '%.1f' % (r['peak'] / 1e6), '%.2f' % (r['peak'] / r['bytes']),
               '%.1f' % (r['median'] / r['cat']), '%.1f' % (r['median'] / r['wc']),
               '%.1f' % (r['median'] / r['sync']) if r['sync'] else '-']
        if 'verified' in r:
            row.append(r['verified'])
        if kicad:
            if 'kicad' in r:
                k = r['kicad']
                row += ['%.3f' % k if k else 'refused', '%.1f' % (r['kicad_peak'] / 1e6),
                        '%.0f' % (k / r['median']) if k else '-']
            else:
                row += [''] * 3
            if same:
                # KiCad's processor time over kvor's: what the wall times
                # say when other work on the machine does not slow them
                c = r.get('kicad_cpu')
                row.append('%.0f' % (c / r['cpu']) if c else '')
            if loads:
                row.append(('yes' if r['kicad_loads'] else 'NO') if 'kicad_loads' in r else '')
            if same:
                row.append(('yes' if r['as_kicad'] else 'NO') if 'as_kicad' in r else '')
        if r['failed']:
            row[0] += ' (FAILED)'
        rows.append(row)
    widths = [max(len(x) for x in col) for col in zip(head, *rows)]
    fmt = lambda row: '  '.join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths)))
    lines = [fmt(head), '  '.join('-' * w for w in widths)] + [fmt(r) for r in rows]
    return '\n'.join(lines)


def sym_checks(results, by, kicad_given, shared):
    """[(passed, text)] of the normalisation's targets; a KiCad that was not
    given leaves the ratios unmeasured (said, not failed)."""
    out = []
    real = [r for r in results if r['kind'] == 'sym' and r['label'].startswith('sym ') and not r['failed']]
    for r in real:
        if r.get('kicad'):
            x = r['kicad'] / r['median']
            # what merely copying the file achieves against the same KiCad
            floor = r['kicad'] / r['cat']
            out.append((x >= 300, f"{r['label']}: {x:.0f}x faster than KiCad's re-save ({r['median'] * 1e3:.1f} ms"
                        f" against {r['kicad'] * 1e3:.0f} ms; {r['kicad_cpu'] / r['cpu']:.0f}x in processor time;"
                        f" cat of the file is {floor:.0f}x faster) (target >= 300x)"))
        elif 'kicad' in r:
            out.append((True, f"{r['label']}: KiCad refused the file; no ratio"))
        if 'as_kicad' in r:
            out.append((r['as_kicad'], f"{r['label']}: kvor's output is KiCad's re-save, byte for byte"
                        " (but for the generator lines)"))
    if real and not kicad_given:
        out.append((True, f'sym: no KiCad given (--kicad); the ratio to its re-save is not measured'
                    f' on the {len(real)} largest files'))
    for r in results:
        if r['kind'] == 'sym' and not r['failed']:
            m = r['peak'] / r['bytes']
            out.append((m <= 3, f"{r['label']} peak memory {r['peak'] / 1e6:.1f} MB = {m:.2f}x the file (target <= 3x)"))
    a, b = by.get('sym-5MB'), by.get('sym-50MB')
    if a and b:
        size = b['bytes'] / a['bytes']
        c = b['cpu'] / a['cpu']
        limit = 1.2 * size
        out.append((c <= limit, f'linear sym-5MB -> sym-50MB: {size:.1f}x the bytes, {c:.1f}x the processor time'
                    f' (target <= {limit:.1f}x), {b["median"] / a["median"]:.1f}x the wall time'))
    one = by.get('sym-50MB 1 processor')
    if b and one:
        out.append((one.get('same_bytes', False), 'sym-50MB: the output on threads is the same bytes as on one processor'))
        x = one['median'] / b['median']
        n = cpus()
        if n >= 4:
            out.append((x >= 1.5, f'sym-50MB: {x:.1f}x faster on {n} processors than on one'
                        f' ({b["median"]:.3f} s, {one["median"]:.3f} s; target >= 1.5x)'))
        else:
            out.append((True, f'sym-50MB: {x:.1f}x faster on {n} processors than on one (not judged below 4)'))
    chk = by.get('check corpus')
    if chk:
        listed = 0
        if os.path.exists(chk['out']):
            with open(chk['out'], 'rb') as f:
                listed = sum(1 for _ in f)
        out.append((chk['median'] < 1, f"kvor --check over the corpus ({chk['files']} files, {chk['bytes'] / 1e6:.1f} MB):"
                    f" {chk['median']:.3f} s, {chk['cpu']:.3f} s of processor time, {listed} files would change,"
                    f" exit status {chk['status']} (target < 1 s)"))
        agree = check_agreement(chk, shared) if shared else None
        if agree:
            n, total, wrong = agree
            out.append((n == total, f"kvor --check agrees with each file's own KiCad (9, or 10 for its versions; same, differs, refused) on {n} of the"
                        f' {total} .kicad_sym files of SOURCES.tsv'
                        + ('; not on: ' + ', '.join(wrong[:8]) + (' ...' if len(wrong) > 8 else '') if wrong else '')))
    return out


def checks(results, kicad_given=False, shared=None):
    """[(passed, text)] of the targets that the measured cases allow."""
    by = {r['label']: r for r in results}
    out = []
    for r in results:
        if r['failed']:
            out.append((False, f"{r['label']}: {r['failed']}"))
    # a case that failed has no time worth checking
    by = {k: v for k, v in by.items() if not v['failed']}
    big = by.get('lib-50MB')
    if big:
        x = big['median'] / big['cat']
        out.append((x <= 8, f'lib-50MB time {big["median"]:.3f} s = {x:.1f}x cat (target <= 8x)'))
        m = big['peak'] / big['bytes']
        out.append((m < 4, f'lib-50MB peak memory {big["peak"] / 1e6:.1f} MB = {m:.2f}x the file (target < 4x)'))
    for small, large in (('lib-5MB', 'lib-50MB'), ('net-1e5', 'net-1e6')):
        a, b = by.get(small), by.get(large)
        if a and b:
            size = b['bytes'] / a['bytes']
            t = b['median'] / a['median']
            c = b['cpu'] / a['cpu']
            # 10x the input at most 12x the time; the sizes are only about 10x
            # apart. Judged by the processor time, the work done: the wall
            # time also shows how well the threads overlap, which differs
            # between a small input (few parts) and a large one.
            limit = 1.2 * size
            out.append((c <= limit, f'linear {small} -> {large}: {size:.1f}x the bytes, {c:.1f}x the processor'
                        f' time (target <= {limit:.1f}x), {t:.1f}x the wall time'))
    up = by.get('upgrade lib-50MB')
    if up:
        out.append((True, f"upgrade lib-50MB: {up['median']:.3f} s for {up['out_bytes'] / 1e6:.0f} MB of output"
                    f" = {up['median'] / up['cat']:.1f}x cat of a file that size;"
                    f" peak memory {up['peak'] / up['bytes']:.2f}x the input"))
    v7 = by.get('upgrade FPGA_Xilinx_Virtex7')
    if v7 and v7.get('kicad'):
        x = v7['kicad'] / v7['median']
        out.append((x >= 300, f'upgrade FPGA_Xilinx_Virtex7: {x:.0f}x faster than KiCad (target >= 300x)'))
    reg = by.get('upgrade Regulator_Linear')
    if reg:
        out.append((reg['median'] < 1, f"upgrade Regulator_Linear: {reg['median']:.3f} s (target well under 1 s)"
                    + (f", KiCad {reg['kicad']:.1f} s" if reg.get('kicad') else '')))
    for r in (v7, reg):
        if r and 'kicad_loads' in r:
            out.append((r['kicad_loads'], f"{r['label']}: KiCad loads kvor's output"))
    out += sym_checks(results, by, kicad_given, shared)
    n = by.get('net-1e6')
    if n:
        out.append((n['median'] < 2, f'net-1e6 time {n["median"]:.3f} s (target < 2 s)'))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--runs', type=int, default=5, help='timed runs per case (default 5), after one warm-up')
    ap.add_argument('--only', choices=['lib', 'net', 'io', 'sym', 'upgrade', 'mem'], action='append',
                    help='only these groups of cases (repeatable); io = the reader/writer floor;'
                         ' sym = normalisation of .kicad_sym files and --check over the corpus;'
                         ' upgrade = conversions of legacy libraries to .kicad_sym;'
                         ' mem = the peak memory table of the corpus .kicad_sym files over 1 MB (not by default)')
    ap.add_argument('--kicad', '--kicad-cli', dest='kicad_cli', default=os.environ.get('KVOR_KICAD_CLI'),
                    help="KiCad 9's kicad-cli (an unpacked binary, whose libraries are found beside it, or a script"
                         " that runs it with its arguments), to time its re-save of the sym cases beside kvor's"
                         " and its upgrade of the upgrade cases once (default $KVOR_KICAD_CLI)")
    ap.add_argument('--shared', default=os.path.join(ROOT, '..', 'shared'),
                    help='the shared directory with corpus/ and tools/ (default ../shared)')
    ap.add_argument('--build-dir', default=os.path.join(ROOT, 'build-bench'))
    ap.add_argument('--kvor', help='use this kvor binary instead of building one')
    ap.add_argument('--verify', action='store_true',
                    help='also check that each output means what its input means (slow: minutes)')
    ap.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1), help='build jobs (default 8)')
    args = ap.parse_args()
    groups = set(args.only or ['lib', 'net', 'io', 'sym', 'upgrade'])

    shared = os.path.abspath(args.shared) if os.path.isdir(args.shared) else None
    if not shared:
        log('bench: no shared directory; inputs come from our own generators')
    kvor = os.path.abspath(args.kvor) if args.kvor else build(args.build_dir, args.jobs)
    os.makedirs(args.build_dir, exist_ok=True)
    runone = compile_tool(args.build_dir, 'runone')
    if not runone:
        die('bench/runone.cpp did not build')
    work = os.path.join(args.build_dir, 'inputs')
    os.makedirs(work, exist_ok=True)
    kicad = None
    if args.kicad_cli:
        cli = os.path.abspath(args.kicad_cli) if os.sep in args.kicad_cli else shutil.which(args.kicad_cli)
        if not cli or not os.access(cli, os.X_OK):
            die(f'no kicad-cli to run at {args.kicad_cli}')
        kicad = {'cmd': [cli], 'env': kicad_env(cli)}

    cases = []

    def add(label, path, cmd, kind, **more):
        cases.append(dict(label=label, path=path, cmd=cmd, kind=kind, **more))

    lib_cases = make_lib_inputs(shared, work, args.jobs) if groups & {'lib', 'io', 'upgrade'} else []
    if 'lib' in groups:
        for label, path in lib_cases:
            add(label, path, [kvor], 'lib')
    if 'net' in groups:
        for label, path in make_net_inputs(shared, work):
            add(label, path, [kvor], 'net')
    if 'sym' in groups:
        for label, path in make_sym_inputs(shared, work):
            add(label, path, [kvor], 'sym')
            if label == 'sym-50MB' and shutil.which('taskset'):
                # converted without helper threads: the same bytes, and the
                # time the threads save
                add(label + ' 1 processor', path, ['taskset', '-c', str(one_cpu()), kvor], 'sym', same_as=label)
        files = check_files(shared)
        if files:
            # exit status 1: a file that would change, or that kvor cannot read
            add('check corpus', files[0], [kvor, '--check'], 'check', files=files, ok_status=(0, 1))
        else:
            log('bench: no corpus; --check over it is not measured')
    if 'upgrade' in groups:
        for label, path in make_upgrade_inputs(shared, work, lib_cases):
            add(label, path, [kvor], 'upgrade')
    if 'io' in groups:
        io = None if args.kvor else compile_tool(args.build_dir, 'io_bench', core=True)
        if not io:
            log('bench: bench/io_bench.cpp did not build; its rows are left out')
        big = [p for label, p in lib_cases if label == 'lib-50MB']
        if io and big:
            for mode in ('copy', 'tokens', 'printf'):
                add(f'io {mode} lib-50MB', big[0], [io, mode], 'io')

    load_start = os.getloadavg()[0]
    outdir = tempfile.mkdtemp(prefix='kvor-bench-', dir=args.build_dir)
    results = []
    mem = None
    try:
        if 'mem' in groups:
            mem = mem_table(runone, kvor, shared, outdir, args.runs) if shared else None
            if mem is None:
                log('bench: no corpus; the peak memory table is not measured')
        results = measure(runone, cases, outdir, args.runs, kicad)
        for r, case in zip(results, cases):
            r['kvor'] = kvor in case['cmd']
            for k in ('same_as',):
                if k in case:
                    r[k] = case[k]
            if 'files' in case:
                r['files'] = len(case['files'])
        compare_outputs(results)
        if kicad:
            kicad_runs(runone, kicad['cmd'][0], results, outdir)
        if args.verify and shared:
            todo = [r for r in results if r['kvor'] and not r['failed']]
            log(f'checking the meaning of {len(todo)} outputs (the 50 MB library takes minutes)')
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
                for r, v in zip(todo, ex.map(lambda r: verify(r, shared), todo)):
                    r['verified'] = v
        # the check case's verdicts are read from its last run's output
        report = checks(results, kicad is not None, shared)
    finally:
        shutil.rmtree(outdir, ignore_errors=True)

    print(f'kvor {kvor}; {args.runs} runs per case, median; cat = `cat IN > OUT`, wc = `wc -l IN`,'
          ' sync = `dd if=IN of=OUT conv=fsync`' + (f'; KiCad = {kicad["cmd"][0]}' if kicad else ''))
    # other work on the machine slows every row; the ratios suffer less
    print('machine: %d processors, load average %.1f at the start, %.1f at the end'
          % (os.cpu_count() or 0, load_start, os.getloadavg()[0]))
    if cases:
        print(table(results))
        print()
    ok = True
    if mem:
        text, mem_checks = mem_report(mem)
        print(text)
        print()
        report = mem_checks + report
    for passed, text in report:
        print(('PASS  ' if passed else 'FAIL  ') + text)
        ok = ok and passed
    for r in results:
        if r.get('verified', 'same') not in ('same', 'n/a'):
            print(f"FAIL  {r['label']}: output {r['verified']} from its input")
            ok = False
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())

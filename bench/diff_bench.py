#!/usr/bin/env python3
"""The benchmark of kvor --diff: two libraries of about 50 MB that differ in
10 symbols.

  python3 bench/diff_bench.py [--shared DIR] [--size MB] [--runs N] [--kvor BIN]

The old library is made of real symbols (bench/sym_bench.py: the corpus's
libraries of KiCad 9's version, each copy renamed, again and again until the
file holds the size; the test fixtures without the corpus); the new one is
a copy in which 10 root symbols spread over the file changed: five a
property's value, five a pin's name. Each round (median of N, default 3)
times, with bench/runone:
  norm    kvor OLD OUT and kvor NEW OUT (the normalisation of both files)
  diff    kvor --diff OLD NEW OUT.json
and checks that the JSON report names exactly the 10 changed symbols.
Prints the times, the ratio diff / (norm of OLD + norm of NEW) (target: at
most 2), and the diff's peak resident memory against the two inputs
(target: at most 3x). Exits 1 when a target is missed or the report is
wrong. Builds kvor (Release, in build-bench/) unless --kvor names one.
"""
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench  # noqa: E402
import sym_bench  # noqa: E402

ROOT = os.path.dirname(HERE)


def arg(name, default):
    if name in sys.argv:
        return sys.argv[sys.argv.index(name) + 1]
    return default


def changed_copy(src, dst, count=10):
    """dst: src with count root symbols changed, evenly spread; their names."""
    with open(src, 'rb') as f:
        data = f.read()
    spans = sym_bench.top_lists(data)
    roots = [s for s in spans if not sym_bench.EXTENDS_RE.search(data, s[0], s[1])
             and re.search(rb'\(pin ', data[s[0]:s[1]])]
    step = max(1, len(roots) // count)
    picked = roots[step // 2::step][:count]
    edits, names = [], []
    for k, (a, b) in enumerate(picked):
        sym = data[a:b]
        names.append(sym_bench.raw_name(sym_bench.NAME_RE.match(sym).group(1)).decode('utf-8', 'replace'))
        if k % 2 == 0:
            m = re.search(rb'\(property "Value" "((?:[^"\\]|\\.)*)"', sym)
            at = a + m.end(1)
            edits.append((at, at, b' (changed)'))
        else:
            m = re.search(rb'\(pin [^()]*(?:\([^()]*\)\s*)*?\(name "((?:[^"\\]|\\.)*)"', sym, re.S)
            if not m:
                m = re.search(rb'\(name "((?:[^"\\]|\\.)*)"', sym)
            at = a + m.end(1)
            edits.append((at, at, b'_m'))
    out = bytearray(data)
    for a, b, r in sorted(edits, reverse=True):
        out[a:b] = r
    with open(dst, 'wb') as f:
        f.write(out)
    return names


def timed(runone, cmd, out='-'):
    r = subprocess.run([runone, out, '--'] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    secs, cpu, peak_kb, status = r.stdout.split()
    return float(secs), float(cpu), int(peak_kb) * 1024, int(status)


def setup(default_mb):
    """The benchmark's tools and inputs: (kvor, runone, work folder, old
    library of --size MB (default_mb), its copy with 10 symbols changed,
    their names), built and made as needed."""
    shared = arg('--shared', os.path.join(ROOT, '..', 'shared'))
    size = int(float(arg('--size', str(default_mb))) * 1e6)
    build_dir = os.path.join(ROOT, 'build-bench')
    kvor = arg('--kvor', None) or bench.build(build_dir, 6)
    os.makedirs(build_dir, exist_ok=True)
    runone = bench.compile_tool(build_dir, 'runone')
    if not runone:
        bench.die('bench/runone.cpp does not build')
    work = os.path.join(build_dir, 'inputs', 'diff')
    os.makedirs(work, exist_ok=True)
    old = os.path.join(work, 'old-%dMB.kicad_sym' % (size // 1000000))
    new = os.path.join(work, 'new-%dMB.kicad_sym' % (size // 1000000))
    if not os.path.exists(old):
        libs = sym_bench.source_symbols(sym_bench.sources(shared, os.path.join(ROOT, 'tests', 'fixtures')))
        if not libs:
            bench.die('no .kicad_sym file to make the libraries of')
        sym_bench.write_library(old, libs, size)
    return kvor, runone, work, old, new, changed_copy(old, new)


def main():
    kvor, runone, work, old, new, names = setup(50)
    runs = int(arg('--runs', '3'))
    inputs = os.path.getsize(old) + os.path.getsize(new)
    out_sym, out_json = os.path.join(work, 'out.kicad_sym'), os.path.join(work, 'out.json')
    norm, diff, peak, cpu = [], [], 0, []
    for _ in range(runs):
        t = 0.0
        for f in (old, new):
            secs, _c, _p, status = timed(runone, [kvor, f, out_sym])
            if status != 0:
                bench.die('kvor %s failed (%d)' % (f, status))
            t += secs
        norm.append(t)
        secs, c, p, status = timed(runone, [kvor, '--diff', old, new, out_json])
        if status != 1:
            bench.die('kvor --diff exited %d, not 1' % status)
        diff.append(secs)
        cpu.append(c)
        peak = max(peak, p)
    with open(out_json, encoding='utf-8') as f:
        rep = json.load(f)
    got = sorted(s['name'] for s in rep['symbols'])
    right = got == sorted(names) and all(s['change'] == 'changed' for s in rep['symbols'])
    n, d = statistics.median(norm), statistics.median(diff)
    print('inputs            2 x %.1f MB' % (inputs / 2e6))
    print('normalise both    %.2f s (median of %d)' % (n, runs))
    print('diff to JSON      %.2f s (cpu %.2f s)' % (d, statistics.median(cpu)))
    print('diff / normalise  %.2f (target <= 2)' % (d / n))
    print('diff peak memory  %.0f MB = %.2f x the two inputs (target <= 3)' % (peak / 1e6, peak / inputs))
    print('report            %s (%d symbols changed)' % ('exact' if right else 'WRONG: %s' % got[:12], len(got)))
    return 0 if right and d <= 2 * n and peak <= 3 * inputs else 1


if __name__ == '__main__':
    sys.exit(main())

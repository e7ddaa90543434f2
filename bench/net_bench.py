#!/usr/bin/env python3
"""Netlist conversion benchmark: time and peak memory of `kvor in.net out.net`
on netlists of 10^4, 10^5 and 10^6 nodes.

usage: net_bench.py [--kvor PATH] [--shared DIR] [--runs N] [--sizes 10000,100000,1000000]

PATH is a Release build of kvor (default: build-release/kvor, then build/kvor).
The netlists come from DIR/tools/gennet.py (default DIR: ../shared beside the
repository), or from the generator below when that is absent. Each size runs
N times (default 5); the median wall time and the largest peak RSS of the
child are printed, with the growth of the time from one size to the next.
Targets: 10^6 nodes in under 2 s; 10 times the nodes in at most about 12
times the time. Exit 1 when a target is missed.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def own_netlist(path, nodes, seed=1):
    """A plain synthetic netlist: 0.15 parts and 0.12 signals per node, 8
    nodes per line, CR LF, a few nodes on parts not in the list."""
    rnd = random.Random(seed)
    parts = max(2, nodes * 15 // 100)
    nets = max(1, nodes * 12 // 100)
    names = ['%s%d' % ('RCUJDQL'[i % 7], i + 1) for i in range(parts)]
    fps = ['R0805', 'C0603', 'SOIC-8_3.9x4.9mm_P1.27mm', 'Resistor_SMD:R_0603_1608Metric', '10k@0603']
    with open(path, 'w', newline='') as f:
        f.write('*PADS-PCB*\r\n*PART*\r\n')
        for n in names:
            f.write('%s %s\r\n' % (n, rnd.choice(fps)))
        f.write('\r\n*NET*\r\n')
        per, extra = divmod(nodes, nets)
        pin = 0
        for s in range(nets):
            f.write('*SIGNAL* N%06d\r\n' % s)
            k = per + (1 if s < extra else 0)
            line = []
            for _ in range(k):
                pin += 1
                part = names[rnd.randrange(parts)] if rnd.random() > 0.005 else 'X%d' % rnd.randrange(1000)
                line.append('%s.%d' % (part, pin % 300 + 1))
                if len(line) == 8:
                    f.write(' '.join(line) + '\r\n')
                    line = []
            if line:
                f.write(' '.join(line) + '\r\n')
        f.write('*END*\r\n')


def make_netlist(path, nodes, shared):
    gen = os.path.join(shared, 'tools', 'gennet.py')
    if os.path.exists(gen):
        args = [sys.executable, gen, '--parts', str(nodes * 15 // 100), '--nets', str(nodes * 12 // 100),
                '--nodes', str(nodes), '--seed', '1']
        with open(path, 'wb') as f:
            subprocess.run(args, stdout=f, check=True)
        return 'gennet.py'
    own_netlist(path, nodes)
    return 'own generator'


GNU_TIME = '/usr/bin/time'


def run_once(kvor, cwd):
    """Wall seconds and peak RSS (KiB) of one conversion.

    The peak comes from os.wait4. A child started from this Python process
    inherits the interpreter's high-water mark at exec, so when GNU time is
    there it launches kvor (from its own small process) and its %M is kvor's
    own peak; the wall time is taken around the whole launch either way."""
    args = [kvor, os.path.join(cwd, 'in.net'), os.path.join(cwd, 'out.net')]
    report = os.path.join(cwd, 'peak')
    use_time = os.access(GNU_TIME, os.X_OK)
    if use_time:
        args = [GNU_TIME, '-f', '%M', '-o', report] + args
    t0 = time.perf_counter()
    pid = os.posix_spawn(args[0], args, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    t = time.perf_counter() - t0
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise SystemExit('kvor failed on %s (status %d)' % (cwd, status))
    peak = usage.ru_maxrss
    if use_time:
        with open(report) as f:
            peak = int(f.read().split()[-1])
    return t, peak


def main():
    ap = argparse.ArgumentParser(description='netlist conversion benchmark')
    ap.add_argument('--kvor')
    ap.add_argument('--shared', default=os.path.join(os.path.dirname(REPO), 'shared'))
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--sizes', default='10000,100000,1000000')
    a = ap.parse_args()
    kvor = a.kvor
    if not kvor:
        for cand in ('build-release/kvor', 'build-rel/kvor', 'build/kvor'):
            if os.access(os.path.join(REPO, cand), os.X_OK):
                kvor = os.path.join(REPO, cand)
                break
    if not kvor or not os.access(kvor, os.X_OK):
        raise SystemExit('no kvor binary; build one with -DCMAKE_BUILD_TYPE=Release and pass --kvor')
    kvor = os.path.abspath(kvor)
    sizes = [int(s) for s in a.sizes.split(',')]
    rows = []
    with tempfile.TemporaryDirectory(prefix='kvor-net-bench.') as tmp:
        for n in sizes:
            d = os.path.join(tmp, str(n))
            os.mkdir(d)
            src = make_netlist(os.path.join(d, 'in.net'), n, a.shared)
            size = os.path.getsize(os.path.join(d, 'in.net'))
            times, peak = [], 0
            for _ in range(a.runs):
                t, rss = run_once(kvor, d)
                times.append(t)
                peak = max(peak, rss)
            rows.append((n, size, statistics.median(times), min(times), peak, src))
    print('kvor: %s' % kvor)
    if not os.access(GNU_TIME, os.X_OK):
        print('peak RSS from os.wait4: it includes the launching interpreter (about 10 MiB)')
    print('%10s %12s %10s %10s %12s %8s  %s' % ('nodes', 'bytes', 'median s', 'best s', 'peak RSS KiB', 'growth',
                                            'input'))
    ok = True
    prev = None
    for n, size, med, best, peak, src in rows:
        growth = ''
        if prev:
            ratio = med / prev[1] if prev[1] > 0 else float('inf')
            growth = '%.1fx' % ratio
            # A run of a few milliseconds is mostly process start; growth is
            # judged from 20 ms on, where the work itself dominates.
            if n // prev[0] == 10 and prev[1] >= 0.02 and ratio > 12:
                ok = False
        print('%10d %12d %10.3f %10.3f %12d %8s  %s' % (n, size, med, best, peak, growth, src))
        if n >= 1000000 and med >= 2.0:
            ok = False
        prev = (n, med)
    print('targets (10^6 nodes < 2 s, 10x nodes <= ~12x time): %s' % ('met' if ok else 'MISSED'))
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())

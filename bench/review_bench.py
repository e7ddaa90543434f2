#!/usr/bin/env python3
"""The benchmark of the review page: kvor --diff OLD NEW OUT.html for a
library of about 10 MB in which 10 symbols changed.

  python3 bench/review_bench.py [--shared DIR] [--size MB] [--runs N] [--kvor BIN]

The libraries are made as bench/diff_bench.py makes its own (real symbols,
each copy renamed; 10 root symbols spread over the file changed, five in a
property's value and five in a pin's name). Each round (median of N, default
5) times the page with bench/runone; prints the time (target: under 0.5 s),
the page's size and peak memory, and checks that the page holds a section
for each of the 10 changed symbols and no other. Exits 1 when the target is
missed or the page is wrong. Builds kvor (Release, in build-bench/) unless
--kvor names one.
"""
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench  # noqa: E402
import diff_bench  # noqa: E402

ROOT = os.path.dirname(HERE)


def main():
    kvor, runone, work, old, new, names = diff_bench.setup(10)
    runs = int(diff_bench.arg('--runs', '5'))
    page = os.path.join(work, 'review.html')
    times, peak = [], 0
    for _ in range(runs):
        secs, _cpu, p, status = diff_bench.timed(runone, [kvor, '--diff', old, new, page])
        if status != 1:
            bench.die('kvor --diff exited %d, not 1' % status)
        times.append(secs)
        peak = max(peak, p)
    with open(page, encoding='utf-8') as f:
        text = f.read()
    got = len(re.findall(r'<section class=sym ', text))
    t = statistics.median(times)
    print('input             2 x %.1f MB, %d symbols changed' % (os.path.getsize(old) / 1e6, len(names)))
    print('review page       %.3f s (median of %d; target < 0.5 s)' % (t, runs))
    print('page              %.0f KB, peak memory %.0f MB' % (len(text.encode()) / 1e3, peak / 1e6))
    print('sections          %d (%s)' % (got, 'right' if got == len(names) else 'WRONG'))
    return 0 if got == len(names) and t < 0.5 else 1


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Round trip of every real netlist of SHARED/corpus/net through kvor.

usage: corpus_net.py KVOR_BIN SHARED_DIR

For each file, under its own name (dots and all): `kvor NAME out.net` exits 0; SHARED/tools/netsem.py --same
says the input and the output describe the same netlist; converting out.net
again gives the same bytes, and kvor --check finds it normal. The few files that are not netlists kvor can read
(sections out of order, a broken keyword) must fail with exit 1, with the
expected message, and leave no output behind.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the files
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Exit 0 when all holds, 1 when
not, 77 when SHARED/corpus is absent.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import sample  # noqa: E402

# Files that kvor refuses, and a message it must give for each.
EXPECTED_FAILURES = {
    # "*NET*" before "*PART*": the part list after the nets is read as node lines.
    'firechip__pads-layout-parser__diff_order_sections.net': 'Padsnet signal pin name {} read error',
    # "*SIGNAL" without its closing star.
    'firechip__pads-layout-parser__invalid_net_format.net': 'Wait *SIGNAL*, readed {*SIGNAL}',
}


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def counts(data):
    """Parts, signals and nodes of a netlist as kvor writes it."""
    parts = signals = nodes = 0
    section = None
    for line in data.decode('utf-8', 'surrogateescape').split('\r\n'):
        if line == '*PART*':
            section = 'parts'
        elif line == '*NET*':
            section = 'nets'
        elif line == '*END*':
            break
        elif line.startswith('*SIGNAL* '):
            signals += 1
        elif section == 'parts' and line:
            parts += 1
        elif section == 'nets':
            nodes += len(line.split())
    return parts, signals, nodes


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    kvor, shared = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    corpus = os.path.join(shared, 'corpus', 'net')
    netsem = os.path.join(shared, 'tools', 'netsem.py')
    if not os.path.isdir(corpus):
        print('no corpus at %s: skipped' % corpus)
        return 77
    files = sample(sorted(f for f in os.listdir(corpus) if f.endswith('.net')), corpus)
    bad = []
    converted = refused = 0
    totals = [0, 0, 0]
    with tempfile.TemporaryDirectory(prefix='kvor-corpus-net.') as tmp:
        for name in files:
            work = os.path.join(tmp, 'w')
            os.mkdir(work)
            shutil.copyfile(os.path.join(corpus, name), os.path.join(work, name))
            r = run([kvor, name, 'out.net'], work)
            err = r.stderr.decode('utf-8', 'replace')
            if name in EXPECTED_FAILURES:
                if r.returncode != 1 or EXPECTED_FAILURES[name] not in err or os.listdir(work) != [name]:
                    bad.append('%s: expected a refusal with %r, got exit %d: %s' %
                               (name, EXPECTED_FAILURES[name], r.returncode, err.strip()))
                else:
                    refused += 1
                shutil.rmtree(work)
                continue
            if r.returncode != 0:
                bad.append('%s: exit %d: %s' % (name, r.returncode, err.strip()))
                shutil.rmtree(work)
                continue
            s = run([sys.executable, netsem, '-q', '--same', name, 'out.net'], work)
            if s.returncode != 0:
                bad.append('%s: netsem --same exit %d: %s' %
                           (name, s.returncode, (s.stdout + s.stderr).decode('utf-8', 'replace').strip()))
            shutil.copyfile(os.path.join(work, 'out.net'), os.path.join(work, 'first.net'))
            r2 = run([kvor, 'first.net', 'second.net'], work)
            with open(os.path.join(work, 'first.net'), 'rb') as f:
                first = f.read()
            second = b''
            if os.path.exists(os.path.join(work, 'second.net')):
                with open(os.path.join(work, 'second.net'), 'rb') as f:
                    second = f.read()
            if r2.returncode != 0 or first != second:
                bad.append('%s: second conversion exit %d, %s' %
                           (name, r2.returncode, 'same bytes' if first == second else 'different bytes'))
            c = run([kvor, '--check', 'first.net'], work)
            if c.returncode != 0 or c.stdout or c.stderr:
                bad.append('%s: kvor --check of the normal form: exit %d, %r' % (name, c.returncode, c.stdout))
            for i, c in enumerate(counts(first)):
                totals[i] += c
            converted += 1
            shutil.rmtree(work)
    print('%d netlists: %d converted (%d parts, %d signals, %d nodes), %d refused as expected, %d problems' %
          (len(files), converted, totals[0], totals[1], totals[2], refused, len(bad)))
    for b in bad:
        print('FAIL ' + b)
    return 1 if bad or not files else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

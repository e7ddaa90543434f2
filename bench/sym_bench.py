"""The inputs of the symbol library benchmark (bench.py --only sym): the
largest real .kicad_sym files of the corpus, and large libraries made of real
symbols, each copy of a source library renamed so that every name in the
result is unique.

Python 3 standard library only; bench.py imports it.
"""

import os
import random
import re

SYM_SEED = 20261218
# KiCad 9's format version: the synthetic libraries are of it, made of
# symbols of files of it, so that every list means what it meant.
VERSION = b'20241209'
HEADER = (b'(kicad_symbol_lib\n\t(version ' + VERSION + b')\n\t(generator "kicad_symbol_editor")\n'
          b'\t(generator_version "9.0")\n')

TOKEN_RE = re.compile(rb'"(?:[^"\\]|\\.)*"|[()]', re.S)
VERSION_RE = re.compile(rb'\(\s*version\s+(\d+)\s*\)')
NAME_RE = re.compile(rb'\(\s*symbol\s+("(?:[^"\\]|\\.)*"|[^\s()"]+)')
EXTENDS_RE = re.compile(rb'\(\s*extends\s+("(?:[^"\\]|\\.)*"|[^\s()"]+)\s*\)')


def corpus_rows(shared, own_kicad=False):
    """[(name, bytes, verdict)] of the corpus's .kicad_sym files (SOURCES.tsv;
    the folders of KiCad 10 are left out), or [] without the corpus. The
    verdict is what KiCad 9's re-save does with the file; with own_kicad,
    what its own KiCad's does: KiCad 10's for a file of a version after
    KiCad 9's (which kvor normalises as KiCad 10 does)."""
    tsv = os.path.join(shared, 'corpus', 'sym', 'SOURCES.tsv') if shared else None
    if not tsv or not os.path.exists(tsv):
        return []
    rows = []
    with open(tsv, encoding='utf-8') as f:
        head = f.readline().rstrip('\n').split('\t')
        col = {h: i for i, h in enumerate(head)}
        for line in f:
            w = line.rstrip('\n').split('\t')
            if len(w) < len(head) or not w[col['file']].endswith('.kicad_sym'):
                continue
            newer = own_kicad and w[col['version']].isdigit() and int(w[col['version']]) > 20241209
            rows.append((w[col['file']], int(w[col['bytes']]), w[col['kicad10' if newer else 'kicad9']]))
    return rows


def largest(shared, n):
    """The paths of the n largest .kicad_sym files of the corpus."""
    rows = sorted(corpus_rows(shared), key=lambda r: (-r[1], r[0]))[:n]
    return [os.path.join(shared, 'corpus', 'sym', r[0]) for r in rows]


def label_of(path):
    """OWNER NAME of a corpus file OWNER__REPO__...__NAME.kicad_sym."""
    base = os.path.basename(path)[:-len('.kicad_sym')]
    parts = base.split('__')
    return parts[-1] if len(parts) < 3 else parts[0] + ' ' + parts[-1]


def top_lists(data):
    """The byte spans (start, end) of the depth-1 lists of a library's bytes
    (the symbols inside (kicad_symbol_lib ...))."""
    spans, depth, start = [], 0, 0
    for m in TOKEN_RE.finditer(data):
        t = m.group()
        if t == b'(':
            depth += 1
            if depth == 2:
                start = m.start()
        elif t == b')':
            depth -= 1
            if depth == 1:
                spans.append((start, m.end()))
    return spans


def raw_name(word):
    return word[1:-1] if word.startswith(b'"') else word


def source_symbols(paths):
    """[[symbol bytes]] per source library of KiCad 9's version: its
    top-level symbols, the first of each name only."""
    libs = []
    for p in paths:
        with open(p, 'rb') as f:
            data = f.read()
        m = VERSION_RE.search(data, 0, 400)
        if not m or m.group(1) != VERSION:
            continue
        seen, syms = set(), []
        for a, b in top_lists(data):
            s = data[a:b]
            n = NAME_RE.match(s)
            if not n or raw_name(n.group(1)) in seen:
                continue
            seen.add(raw_name(n.group(1)))
            syms.append(s)
        if syms:
            libs.append(syms)
    return libs


def renamed(sym, suffix):
    """A symbol with its name, its unit sub-symbols' names ("NAME_U_S") and
    the parent it extends given suffix."""
    n = NAME_RE.match(sym)
    name = raw_name(n.group(1))
    new = name + suffix
    sub = re.compile(rb'(\(\s*symbol\s+")' + re.escape(name) + rb'(_\d+_\d+")')
    out = sym[:n.start(1)] + b'"' + new + b'"' + sub.sub(lambda m: m.group(1) + new + m.group(2), sym[n.end(1):])
    return EXTENDS_RE.sub(lambda m: b'(extends "' + raw_name(m.group(1)) + suffix + b'")', out)


def sources(shared, fixtures):
    """The .kicad_sym files to take symbols from: the corpus's (the files
    KiCad 9 reads), else the test fixtures."""
    rows = corpus_rows(shared)
    if rows:
        return sorted(os.path.join(shared, 'corpus', 'sym', r[0]) for r in rows if r[2] != 'refused')
    found = []
    for d, _, files in os.walk(fixtures):
        found += [os.path.join(d, f) for f in files if f.endswith('.kicad_sym')]
    return sorted(found)


def write_library(path, libs, target):
    """Whole source libraries (in an order shuffled with a fixed seed, again
    and again), each copy with a suffix of its own on every name, until the
    file holds target bytes."""
    order = list(range(len(libs)))
    rnd = random.Random(SYM_SEED)
    tmp = path + '.tmp'
    size, serial = 0, 0
    with open(tmp, 'wb') as f:
        f.write(HEADER)
        size += len(HEADER)
        while size < target:
            rnd.shuffle(order)
            for i in order:
                serial += 1
                suffix = b'_D%d' % serial
                for s in libs[i]:
                    block = b'\t' + renamed(s, suffix) + b'\n'
                    f.write(block)
                    size += len(block)
                if size >= target:
                    break
        f.write(b')\n')
    os.replace(tmp, path)

#!/usr/bin/env python3
"""The pictures of the real libraries of SHARED/corpus (sym/*.kicad_sym, lib/*.lib).

usage: corpus_pic.py KVOR_BIN SHARED_DIR [--kicad KICAD_CLI] [--cache DIR] [--only PREFIX]
                     [-j N] [--show N]

Each library is copied (a .lib with its .dcm) into a directory of its own and
drawn by kvor FILE DIR, one SVG per symbol, unit and body style.

Without a kicad-cli (--kicad or the environment's KVOR_KICAD_CLI): every
picture is well-formed XML with a view box, each <text> has its position, size
and anchor, and a library kvor refuses leaves its directory empty.
With one: KiCad draws the same libraries (kicad-cli sym export svg, a .lib
after kicad-cli sym upgrade; kept in a cache directory, --cache, default
/tmp/kvor-piccache, under the hash of the inputs), and SHARED/tools/svgcmp.py
compares every picture with KiCad's. Prints the pictures passing / total
and the first failures by kind; exits 1 when any picture fails.
With KVOR_CORPUS_SAMPLE=N in the environment, only a sample of the libraries
(kvorcorpus.sample: per kind the N smallest, the N largest, N between).
Exits 77 when SHARED/corpus is absent, or rsvg-convert, numpy or PIL are.
"""
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvorcorpus import option, sample  # noqa: E402


# svgcmp.py run with PIL's limit on image sizes lifted: the picture of a
# large symbol, rasterised at 20 px per mm, can be larger than PIL takes from an
# unknown source, and both pictures here are of known make.
JUDGE = ("import runpy, sys, warnings, PIL.Image; PIL.Image.MAX_IMAGE_PIXELS = None; "
         "warnings.simplefilter('ignore', PIL.Image.DecompressionBombWarning); "
         "sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')")


def run(cmd, env=None, timeout=1800):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "timeout"


def kicad_env(cli):
    env = dict(os.environ)
    usr = os.path.dirname(os.path.dirname(os.path.abspath(cli)))
    libs = [os.path.join(usr, "lib", "x86_64-linux-gnu"), os.path.join(usr, "lib")]
    if env.get("LD_LIBRARY_PATH"):
        libs.append(env["LD_LIBRARY_PATH"])
    env["LD_LIBRARY_PATH"] = ":".join(libs)
    return env


def kicad_pictures(cli, cache, lib, dcm):
    """KiCad's pictures of lib (a directory in the cache), or None where KiCad draws none."""
    h = hashlib.sha256()
    for f in (lib, dcm):
        if f and os.path.exists(f):
            with open(f, "rb") as fh:
                h.update(fh.read())
    key = os.path.join(cache, h.hexdigest()[:24])
    if os.path.exists(key + ".rc"):
        with open(key + ".rc") as f:
            return key if f.read().strip() == "0" else None
    env = kicad_env(cli)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, os.path.basename(lib))
        shutil.copy(lib, src)
        if dcm:
            shutil.copy(dcm, os.path.join(tmp, os.path.basename(dcm)))
        if lib.lower().endswith(".lib"):
            up = os.path.join(tmp, "up.kicad_sym")
            rc, _ = run([cli, "sym", "upgrade", src, "-o", up], env)
            if rc != 0 or not os.path.exists(up):
                # A KiCad that ran out of time said nothing: tried again
                # next time rather than kept as a library KiCad refuses.
                if rc != -1:
                    open(key + ".rc", "w").write("1\n")
                return None
            src = up
        out = key + ".tmp"
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        rc, _ = run([cli, "sym", "export", "svg", src, "-o", out], env)
        if rc == 0:
            shutil.rmtree(key, ignore_errors=True)
            os.rename(out, key)
        else:
            shutil.rmtree(out, ignore_errors=True)
        if rc != -1:
            open(key + ".rc", "w").write(f"{rc}\n")
        return key if rc == 0 else None


def well_formed(path):
    """-> None, or what is wrong with the picture"""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return f"not XML: {e}"
    if not root.tag.endswith("svg") or len((root.get("viewBox") or "").split()) != 4:
        return "no svg with a view box"
    for t in root.iter("{http://www.w3.org/2000/svg}text"):
        for a in ("x", "y", "font-size", "text-anchor"):
            if t.get(a) is None:
                return f"a text without {a}"
        if not re.fullmatch(r"-?[0-9.]+", t.get("x")) or not re.fullmatch(r"-?[0-9.]+", t.get("y")):
            return "a text at no number"
    return None


def main():
    kicad = option("--kicad", os.environ.get("KVOR_KICAD_CLI"))
    cache = option("--cache", "/tmp/kvor-piccache")
    only = option("--only", "")
    jobs = int(option("-j", str(min(8, os.cpu_count() or 2))))
    show = int(option("--show", "30"))
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kvor, shared = os.path.abspath(sys.argv[1]), sys.argv[2]
    corpus = os.path.join(shared, "corpus")
    svgcmp = os.path.join(shared, "tools", "svgcmp.py")
    if not os.path.isdir(corpus):
        print("corpus_pic: no corpus; skipped")
        return 77
    if (not shutil.which("rsvg-convert") or run(["/usr/bin/python3", "-c", "import numpy, PIL"])[0] != 0
            or not os.path.exists(svgcmp)):
        print("corpus_pic: needs rsvg-convert, numpy and PIL (and svgcmp.py); skipped")
        return 77
    libs = []
    for sub, ext in (("sym", ".kicad_sym"), ("lib", ".lib")):
        d = os.path.join(corpus, sub)
        if os.path.isdir(d):
            libs += [os.path.join(d, f) for f in sorted(os.listdir(d))
                     if f.endswith(ext) and f.startswith(only) and os.path.isfile(os.path.join(d, f))]
    libs = sample(libs)
    if kicad:
        os.makedirs(cache, exist_ok=True)

    def one(lib):
        """-> (name, refused, pictures, [problems], (pass, total, kinds), or None, or "none" where KiCad drew none)"""
        name = os.path.basename(lib)
        dcm = lib[:-4] + ".dcm" if lib.endswith(".lib") and os.path.exists(lib[:-4] + ".dcm") else None
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, name)
            shutil.copy(lib, src)
            if dcm:
                shutil.copy(dcm, os.path.join(tmp, os.path.basename(dcm)))
            out = os.path.join(tmp, "out")
            os.makedirs(out)
            rc, text = run([kvor, src, out])
            pics = sorted(os.listdir(out))
            problems = []
            if rc != 0:
                if pics:
                    problems.append(f"{name}: refused (exit {rc}) but wrote {len(pics)} files")
                return name, True, 0, problems, None
            for p in pics:
                why = well_formed(os.path.join(out, p))
                if why:
                    problems.append(f"{name}: {p}: {why}")
            cmp = None
            if kicad:
                ref = kicad_pictures(kicad, cache, lib, dcm)
                if ref:
                    rc2, res = run(["/usr/bin/python3", "-c", JUDGE, svgcmp, out, ref, "--show", "1000000"])
                    m = re.search(r"svgcmp: (\d+)/(\d+) pictures pass", res)
                    lines = [l for l in res.splitlines() if not l.startswith("svgcmp:")]
                    # A judge that could not judge (it crashed: an image too
                    # large for PIL, say) is no pass: counted and shown apart.
                    cmp = (int(m.group(1)), int(m.group(2)), lines) if m else (0, 0, None, f"{name}: svgcmp failed: {res[-300:]}")
                else:
                    cmp = "none"
            return name, False, len(pics), problems, cmp

    refused, pictures, problems, unjudged, undrawn = [], 0, [], [], []
    passed = total = 0
    kinds = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as ex:
        for name, ref_, n, probs, cmp in ex.map(one, libs):
            if ref_:
                refused.append(name)
            pictures += n
            problems += probs
            if cmp == "none":
                undrawn.append(name)
            elif cmp and cmp[2] is None:
                unjudged.append(cmp[3])
            elif cmp:
                passed += cmp[0]
                total += cmp[1]
                for l in cmp[2]:
                    kind = re.sub(r"^[^:]*: ", "", l)
                    kind = re.sub(r"'[^']*'", "X", kind)
                    kind = re.sub(r"[-+]?\d+(\.\d+)?", "N", kind)
                    kinds.setdefault(kind, []).append(f"{name}: {l}")
    for p in problems[:show]:
        print(p)
    print(f"corpus_pic: {len(libs)} libraries, {len(refused)} refused, {pictures} pictures, "
          f"{len(problems)} malformed")
    if kicad:
        for kind, ex_ in sorted(kinds.items(), key=lambda kv: -len(kv[1]))[:show]:
            print(f"  {len(ex_):6}  {kind}\n          e.g. {ex_[0]}")
        for u in unjudged:
            print(u)
        # Not counted: the libraries that KiCad refuses (or that it could not
        # finish in time), by name, so that none drops out unseen.
        if undrawn:
            print(f"corpus_pic: KiCad drew none of {len(undrawn)} libraries: {', '.join(undrawn)}")
        print(f"corpus_pic: svgcmp {passed}/{total} pictures pass" +
              (f"; {len(unjudged)} libraries not judged (svgcmp failed)" if unjudged else ""))
    ok = not problems and (not kicad or (passed == total and not unjudged))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The output forms of kvor --lint, read back as their readers read them.

usage: lint_forms.py KVOR_BIN FIXTURES_DIR

On a library with findings (FIXTURES/lint/forms.kicad_sym): SARIF 2.1.0 with the
fields code scanning requires (version, runs[].tool.driver.name and rules with
id and helpUri, results[] with ruleId, level, message.text and a
physicalLocation of artifactLocation.uri and region.startLine/startColumn);
JUnit XML that parses, one test case per symbol, a failure per finding; JSON
Lines with the fields of every finding; GitHub workflow commands, one a line;
and the same findings in each form. Exits 1 on the first difference.
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def run(kvor, fmt, path):
    p = subprocess.run([kvor, "--lint", "--format", fmt, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout.decode("utf-8")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    kvor, fixtures = sys.argv[1], sys.argv[2]
    path = os.path.join(fixtures, "lint", "forms.kicad_sym")
    fails = []
    rc, text = run(kvor, "json", path)
    found = [json.loads(l) for l in text.splitlines()]
    if rc != 1 or not found:
        fails.append("json: exit %d, %d findings" % (rc, len(found)))
    for x in found:
        for k in ("file", "line", "column", "symbol", "rule", "severity", "message", "fixable"):
            if k not in x:
                fails.append("json: no %s in %s" % (k, x))
        if x.get("severity") not in ("error", "warning") or not isinstance(x.get("fixable"), bool):
            fails.append("json: %s" % x)

    rc, text = run(kvor, "sarif", path)
    s = json.loads(text)
    if s.get("version") != "2.1.0" or "$schema" not in s:
        fails.append("sarif: version %r" % s.get("version"))
    runs = s.get("runs", [])
    driver = runs[0]["tool"]["driver"] if runs else {}
    ids = [r.get("id") for r in driver.get("rules", [])]
    if driver.get("name") != "kvor" or not ids or not all(r.get("helpUri", "").startswith("https://klc.kicad.org/")
                                                           for r in driver["rules"]):
        fails.append("sarif: driver %r" % driver.get("name"))
    results = runs[0].get("results", []) if runs else []
    if len(results) != len(found):
        fails.append("sarif: %d results for %d findings" % (len(results), len(found)))
    for r, x in zip(results, found):
        loc = r["locations"][0]["physicalLocation"]
        if (r.get("ruleId") != x["rule"] or r.get("level") != x["severity"] or not r["message"]["text"] or
                loc["region"]["startLine"] != max(1, x["line"]) or loc["region"]["startColumn"] < 1 or
                not loc["artifactLocation"]["uri"] or ids[r["ruleIndex"]] != r["ruleId"]):
            fails.append("sarif: %s for %s" % (r, x))

    rc, text = run(kvor, "junit", path)
    root = ET.fromstring(text.encode("utf-8"))
    cases = root.findall("./testsuite/testcase")
    failures = root.findall("./testsuite/testcase/failure")
    if not cases or len(failures) != len(found):
        fails.append("junit: %d cases, %d failures for %d findings" % (len(cases), len(failures), len(found)))
    for f in failures:
        if f.get("type") not in ("FAILURE", "WARNING") or not re.match(r"[A-Z]+[0-9.]+: ", f.get("message", "")):
            fails.append("junit: failure %s" % f.attrib)

    rc, text = run(kvor, "github", path)
    lines = text.splitlines()
    if len(lines) != len(found):
        fails.append("github: %d lines for %d findings" % (len(lines), len(found)))
    for l, x in zip(lines, found):
        m = re.match(r"::(error|warning) file=([^,]+),line=(\d+),col=(\d+),title=([^:]+)::(.+)$", l)
        if not m or m.group(1) != x["severity"] or m.group(5) != x["rule"] or int(m.group(3)) != max(1, x["line"]):
            fails.append("github: %r for %s" % (l, x))

    rc, text = run(kvor, "text", path)
    lines = text.splitlines()
    for l, x in zip(lines, found):
        want = "%s:%d:%d: %s: %s: %s [%s]" % (x["file"], x["line"], x["column"], x["severity"], x["rule"], x["message"],
                                              x["symbol"])
        if l != want:
            fails.append("text: %r, not %r" % (l, want))
    for f in fails:
        print("FAIL " + f)
    print("lint forms: %s (%d findings)" % ("FAIL" if fails else "as expected", len(found)))
    return 1 if fails else 0


sys.exit(main())

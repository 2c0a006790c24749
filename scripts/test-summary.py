#!/usr/bin/env python3
"""Prints the verdict of a test run: each failed test, each skipped test with
the reason it gave, and one last line of totals.

    test-summary.py RESULTS.xml [--fuzz-run N] [--fuzz-failed M]

RESULTS.xml is CTest's JUnit file (ctest --output-junit). Exits 1 when a test
or a fuzz target failed."""
import argparse
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(output):
    # GoogleTest prints "file:line: Skipped" and then the message.
    m = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", output or "", re.S)
    if m and m.group(1).strip():
        return " ".join(m.group(1).split())
    # Other tests print "skipped: reason".
    m = re.search(r"^skipped: (.*)$", output or "", re.M)
    return m.group(1).strip() if m else "no reason given"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("--fuzz-run", type=int, default=0)
    ap.add_argument("--fuzz-failed", type=int, default=0)
    args = ap.parse_args()
    passed, failed, skipped = 0, [], []
    for case in ET.parse(args.results).getroot().iter("testcase"):
        name = case.get("name")
        out = case.findtext("system-out") or ""
        if case.find("skipped") is not None or case.get("status") == "notrun":
            skipped.append((name, skip_reason(out)))
        elif case.find("failure") is not None or case.get("status") == "fail":
            failed.append(name)
        else:
            passed += 1
    for name in failed:
        print(f"failed: {name}")
    for name, reason in skipped:
        print(f"skipped: {name}: {reason}")
    fuzz = f"{args.fuzz_run} fuzz targets run"
    if args.fuzz_failed:
        fuzz += f", {args.fuzz_failed} failed"
    print(f"tests: {passed} passed, {len(failed)} failed, {len(skipped)} skipped; {fuzz}")
    return 1 if failed or args.fuzz_failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Reads a ctest JUnit report and tells whether every failed test failed only
because LeakSanitizer's own checker crashed at process exit ("Tracer caught
signal", "LeakSanitizer has encountered a fatal error"): a fault of the
checker under load, not a leak report and not a failed assertion. Prints the
names of those tests and exits 0 when that is so; exits 1 when any failure
is of another kind (or nothing failed), so that it is never retried."""
import sys
import xml.etree.ElementTree as ET

CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
# Signs of a real finding, which a crashed checker must not hide. (A failed
# assertion may come with the crash: a test that runs a program sees the
# program's crash at exit as a failed run; a rerun tells the two apart.)
REAL = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer: detected", "runtime error:")


def main(path):
    failed = []
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") not in ("fail",):
            continue
        out = "".join(e.text or "" for e in case.iter("system-out"))
        if not all(sign in out for sign in CRASH) or any(sign in out for sign in REAL):
            return 1
        failed.append(case.get("name"))
    if not failed:
        return 1
    print("\n".join(failed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

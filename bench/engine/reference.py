#!/usr/bin/env python3
"""Checks a job's output against results computed here from the inputs alone.

usage: reference.py JOB DATA_DIR OUTPUT
The output's first line (a header) is passed over; rows compare as text after
the separator is taken as ','. Grouped and joined rows compare in any order (the
peers do not all keep the input's order there; zelrun's own order is checked
by its tests).
"""
import csv
import sys

def expected(job, data):
    if job == "filter":
        with open(f"{data}/orders.csv", newline="") as f:
            r = csv.reader(f)
            next(r)
            for row in r:
                if int(row[2]) > 50000:
                    yield f"{row[0]},{row[1]},{int(row[2]) * 2},{row[3]}"
    elif job == "group":
        sums = {}
        with open(f"{data}/orders.csv", newline="") as f:
            r = csv.reader(f)
            next(r)
            for row in r:
                k = (row[3], row[4])
                s = sums.setdefault(k, [0, 0])
                s[0] += 1
                s[1] += int(row[2])
        for (st, rg), (n, total) in sums.items():
            yield f"{st},{rg},{n},{total}"
    elif job == "join":
        names = {}
        with open(f"{data}/customers.csv", newline="") as f:
            r = csv.reader(f)
            next(r)
            for row in r:
                names[row[0]] = (row[1], row[2])
        with open(f"{data}/orders.csv", newline="") as f:
            r = csv.reader(f)
            next(r)
            for row in r:
                if row[1] in names:
                    n, c = names[row[1]]
                    yield f"{row[0]},{n},{c}"

def main():
    job, data, out = sys.argv[1:4]
    with open(out, newline="") as f:
        got = [line.rstrip("\r\n").replace('"', "") for line in f][1:]
    want = list(expected(job, data))
    if job in ("group", "join"):
        got.sort()
        want.sort()
    if got != want:
        for k, (g, w) in enumerate(zip(got, want)):
            if g != w:
                print(f"row {k + 1}: got '{g}', expected '{w}'")
                break
        print(f"{len(got)} rows, expected {len(want)}")
        sys.exit(1)

if __name__ == "__main__":
    main()

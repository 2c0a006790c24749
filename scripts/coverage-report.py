#!/usr/bin/env python3
"""Line and branch coverage per subsystem folder, from `llvm-cov export`.

Folders: src/<folder>, engine/<lib>, adapters/<name>, tools/<name>; totals for
src/, engine/ and everything. src/ and engine/ folders are held against the
targets (95% of lines, 85% of branches). Each folder's files with the most
uncovered lines follow; with --detail (a full export, not -summary-only),
also the functions that never ran and the longest runs of uncovered lines.
"""
import argparse
import collections
import json
import subprocess
import sys

LINE_TARGET = 95.0
BRANCH_TARGET = 85.0
TOPS = ("src", "engine", "adapters", "tools")


def folder_of(rel):
    parts = rel.split("/")
    if len(parts) < 3 or parts[0] not in TOPS:
        return None
    return parts[0] + "/" + parts[1]


def pct(covered, count):
    return 100.0 * covered / count if count else 100.0


class Sum:
    def __init__(self):
        self.lines = [0, 0]
        self.branches = [0, 0]

    def add(self, summary):
        self.lines[0] += summary["lines"]["covered"]
        self.lines[1] += summary["lines"]["count"]
        self.branches[0] += summary["branches"]["covered"]
        self.branches[1] += summary["branches"]["count"]

    def line_pct(self):
        return pct(*self.lines)

    def branch_pct(self):
        return pct(*self.branches)

    def row(self, name, targeted):
        mark = ""
        if targeted:
            short = []
            if self.line_pct() < LINE_TARGET:
                short.append("lines")
            if self.branch_pct() < BRANCH_TARGET:
                short.append("branches")
            mark = "  below target: " + ", ".join(short) if short else "  ok"
        return "%-22s %7d/%-7d %6.1f%%   %6d/%-6d %6.1f%%%s" % (
            name, self.lines[0], self.lines[1], self.line_pct(),
            self.branches[0], self.branches[1], self.branch_pct(), mark)


def uncovered_lines(segments):
    """Lines with code that never ran, as llvm-cov's line view counts them."""
    result = []
    if not segments:
        return result
    by_line = collections.defaultdict(list)
    for seg in segments:
        by_line[seg[0]].append(seg)
    wrapped = None
    first, last = segments[0][0], segments[-1][0]
    for line in range(first, last + 1):
        on_line = by_line.get(line, [])
        starts = [s for s in on_line if s[3] and s[4] and not s[5]]  # has count, entry, not gap
        skipped = bool(on_line) and not on_line[0][3] and on_line[0][4]
        mapped = not skipped and ((wrapped is not None and wrapped[3]) or bool(starts))
        if mapped:
            count = wrapped[2] if wrapped is not None else 0
            for s in starts:
                count = max(count, s[2])
            if count == 0:
                result.append(line)
        if on_line:
            wrapped = on_line[-1]
    return result


def runs_of(lines):
    runs = []
    for line in lines:
        if runs and line == runs[-1][1] + 1:
            runs[-1][1] = line
        else:
            runs.append([line, line])
    return runs


def demangle(names):
    if not names:
        return {}
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
        return dict(zip(names, out.splitlines()))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("export")
    parser.add_argument("--root", required=True)
    parser.add_argument("--detail", action="store_true")
    parser.add_argument("--files", type=int, default=3, help="files listed per folder")
    args = parser.parse_args()
    root = args.root.rstrip("/") + "/"
    data = json.load(open(args.export))["data"][0]

    folders = collections.defaultdict(Sum)
    tops = collections.defaultdict(Sum)
    total = Sum()
    files = collections.defaultdict(list)  # folder -> [(uncovered lines, uncovered branches, rel, file)]
    for f in data["files"]:
        name = f["filename"]
        if not name.startswith(root):
            continue
        rel = name[len(root):]
        folder = folder_of(rel)
        if folder is None:
            continue
        s = f["summary"]
        folders[folder].add(s)
        tops[folder.split("/")[0]].add(s)
        total.add(s)
        files[folder].append((s["lines"]["count"] - s["lines"]["covered"],
                              s["branches"]["count"] - s["branches"]["covered"], rel, f))

    print("coverage by folder        lines covered           branches covered")
    for folder in sorted(folders):
        print(folders[folder].row(folder, folder.split("/")[0] in ("src", "engine")))
    print()
    for top in TOPS:
        if top in tops:
            print(tops[top].row(top + "/", top in ("src", "engine")))
    print(total.row("total", False))
    print("targets: %.0f%% of lines and %.0f%% of branches in src/ and engine/" % (LINE_TARGET, BRANCH_TARGET))

    print()
    print("most uncovered lines (uncovered lines, branches: file)")
    for folder in sorted(files):
        worst = sorted((x for x in files[folder] if x[0] or x[1]), key=lambda x: (-x[0], -x[1]))[:args.files]
        if worst:
            print("  %s: %s" % (folder, "; ".join("%d, %d: %s" % (l, b, r.split("/", 2)[2]) for l, b, r, _ in worst)))

    if not args.detail:
        return
    if "functions" not in data:
        sys.exit("--detail needs a full export (llvm-cov export without -summary-only)")
    never = collections.defaultdict(list)  # folder -> [(lines, name, rel, first line)]
    seen = set()
    # A template or inline function counts as run where any of its copies ran.
    ran = set()
    for fn in data["functions"]:
        if fn["count"] and fn["regions"] and fn["filenames"]:
            ran.add((fn["filenames"][0], fn["regions"][0][0], fn["regions"][0][1]))
    for fn in data["functions"]:
        if fn["count"] or not fn["regions"] or not fn["filenames"]:
            continue
        name = fn["filenames"][0]
        if (name, fn["regions"][0][0], fn["regions"][0][1]) in ran:
            continue
        if not name.startswith(root):
            continue
        rel = name[len(root):]
        folder = folder_of(rel)
        first = fn["regions"][0]
        key = (rel, first[0], fn["name"])
        if folder is None or key in seen:
            continue
        seen.add(key)
        never[folder].append((first[2] - first[0] + 1, fn["name"], rel, first[0]))
    names = demangle(sorted({n for lst in never.values() for _, n, _, _ in lst}))
    print()
    print("functions that never ran (lines: function, file:line), and the longest uncovered runs")
    for folder in sorted(folders):
        print("  " + folder)
        for lines, n, rel, line in sorted(never.get(folder, []), key=lambda x: -x[0])[:8]:
            short = names.get(n, n)
            short = short if len(short) < 90 else short[:87] + "..."
            print("    %4d: %s, %s:%d" % (lines, short, rel, line))
        runs = []
        for _, _, rel, f in files[folder]:
            for a, b in runs_of(uncovered_lines(f.get("segments", []))):
                runs.append((b - a + 1, rel, a, b))
        for length, rel, a, b in sorted(runs, key=lambda x: -x[0])[:8]:
            print("    run of %d: %s:%d-%d" % (length, rel, a, b))


if __name__ == "__main__":
    main()

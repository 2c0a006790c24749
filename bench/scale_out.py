#!/usr/bin/env python3
"""Scale-out of a partitioned run on this machine.

Runs a group-by map and a join map as 1, 2, 4 and 8 parts at once (plain
processes, and a Slurm array on a one-node cluster of this machine when one
can start: scripts/slurm-local.sh), each followed by its merge, and prints
the wall time and the total CPU time (user + system of every process, the
merge included) of the whole job against one zelrun over the whole input,
measured in the same run. Every merged output is checked against the whole
run's bytes.

    bench/scale_out.py [--zelrun build/bin/zelrun] [--rows 400000] [--parts 1,2,4,8] [--no-slurm]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

FIELDS = """  format csv header
  field id       integer
  field customer integer
  field day      text
  field note     text
  field amount   decimal(12,2)
  field qty      integer
"""

GROUP_MAP = """map scale_group
input Sales
  adapter FILE "path=sales.csv"
""" + FIELDS + """
output Revenue
  adapter FILE "path=out/revenue.{part}.csv mkdirs=yes"
  format csv header
  from Sales where qty > 0 group by customer
  field customer = customer
  field orders   = count()
  field revenue  = sum(amount * qty)
  field average  = average(amount)
  field high     = max(amount)
"""

JOIN_MAP = """map scale_join
input Sales
  adapter FILE "path=sales.csv"
""" + FIELDS + """
input Customers
  adapter FILE "path=customers.csv"
  format csv header
  field customer_id integer
  field name        text
  key customer_id

output Named
  adapter FILE "path=out/named.{part}.csv mkdirs=yes"
  format csv header
  from Sales
  field id     = id
  field name   = lookup(Customers, customer).name ?? "unknown"
  field amount = amount * qty
  field note   = upper(note)
"""


def write_data(folder, rows):
    rnd = random.Random(7)
    notes = ["plain", '"a, b"', '"two\nlines"', '"say ""hi"""']
    with open(os.path.join(folder, "sales.csv"), "w") as f:
        f.write("id,customer,day,note,amount,qty\n")
        for i in range(1, rows + 1):
            f.write("%d,%d,2026-01-%02d,%s,%d.%02d,%d\n" % (
                i, rnd.randrange(50000), rnd.randrange(1, 29), rnd.choice(notes),
                rnd.randrange(1000), rnd.randrange(100), rnd.randrange(4)))
    with open(os.path.join(folder, "customers.csv"), "w") as f:
        f.write("customer_id,name\n")
        for c in range(50000):
            f.write('%d,"customer %d"\n' % (c, c))


def run_all(commands, cwd):
    """Runs the commands at once; returns (wall seconds, CPU seconds)."""
    start = time.monotonic()
    procs = [subprocess.Popen(c, cwd=cwd) for c in commands]
    cpu = 0.0
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        cpu += usage.ru_utime + usage.ru_stime
        if p.returncode != 0:
            sys.exit("failed (%d): %s" % (p.returncode, " ".join(commands[0])))
    return time.monotonic() - start, cpu


def same_bytes(folder, whole):
    for name in os.listdir(whole):
        with open(os.path.join(whole, name), "rb") as a, open(os.path.join(folder, "out", name), "rb") as b:
            if a.read() != b.read():
                sys.exit("the merged %s differs from the whole run's" % name)


class Slurm:
    def __init__(self, scratch, zelrun):
        self.dir = os.path.join(scratch, "slurm")
        os.makedirs(self.dir)
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "slurm-local.sh"), "start", self.dir],
                           capture_output=True, text=True)
        self.reason = None if r.returncode == 0 else (r.stderr.strip() or "the cluster did not start")
        if self.reason:
            return
        os.environ["SLURM_CONF"] = r.stdout.split("=", 1)[1].strip()
        # zelrun wrapped so that every task adds its CPU time to a file.
        self.cpu_file = os.path.join(scratch, "slurm-cpu.txt")
        self.wrapper = os.path.join(scratch, "zelrun-timed")
        with open(self.wrapper, "w") as f:
            f.write("#!/usr/bin/env python3\nimport os, subprocess, sys\n"
                    "p = subprocess.Popen([%r] + sys.argv[1:])\n"
                    "_, s, u = os.wait4(p.pid, 0)\n"
                    "open(%r, 'a').write('%%f\\n' %% (u.ru_utime + u.ru_stime))\n"
                    "sys.exit(os.waitstatus_to_exitcode(s))\n" % (zelrun, self.cpu_file))
        os.chmod(self.wrapper, 0o755)

    def run(self, folder, map_name, parts):
        open(self.cpu_file, "w").close()
        env = dict(os.environ, ZELRUN=self.wrapper)
        start = time.monotonic()
        ids = subprocess.run(["bash", os.path.join(ROOT, "examples", "slurm", "submit.sh"), map_name, str(parts)],
                             cwd=folder, env=env, capture_output=True, text=True, check=True).stdout.split()
        while subprocess.run(["squeue", "-h", "-o", "%i", "-j", ",".join(ids)], capture_output=True,
                             text=True).stdout.strip():
            time.sleep(0.05)
        wall = time.monotonic() - start
        times = open(self.cpu_file).read().split()
        cpu = sum(float(x) for x in times)
        if len(times) != parts + 1:
            sys.exit("the Slurm job of %s as %d parts did not complete (see %s/slurm-logs)" % (map_name, parts, folder))
        return wall, cpu

    def stop(self):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "slurm-local.sh"), "stop", self.dir])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--zelrun", default=os.path.join(ROOT, "build", "bin", "zelrun"))
    ap.add_argument("--rows", type=int, default=400000)
    ap.add_argument("--parts", default="1,2,4,8")
    ap.add_argument("--no-slurm", action="store_true")
    a = ap.parse_args()
    zelrun = os.path.abspath(a.zelrun)
    parts_list = [int(p) for p in a.parts.split(",")]
    scratch = tempfile.mkdtemp(prefix="zel-scale-")
    slurm = None
    try:
        data = os.path.join(scratch, "data")
        os.makedirs(data)
        write_data(data, a.rows)
        size = os.path.getsize(os.path.join(data, "sales.csv"))
        if not a.no_slurm:
            slurm = Slurm(scratch, zelrun)
        print("input: %d records, %.1f MiB; %d cores" % (a.rows, size / 2**20, os.cpu_count()))
        if slurm and slurm.reason:
            print("Slurm: not measured (%s)" % slurm.reason)
        print("%-6s %-9s %5s %9s %9s %8s %8s" % ("map", "how", "parts", "wall s", "cpu s", "speed-up", "cpu/one"))
        for name, text in (("group", GROUP_MAP), ("join", JOIN_MAP)):
            folder = os.path.join(scratch, name)
            shutil.copytree(data, folder)
            map_name = name + ".map"
            with open(os.path.join(folder, map_name), "w") as f:
                f.write(text)
            one_wall, one_cpu = run_all([[zelrun, "-q", map_name]], folder)
            whole = os.path.join(folder, "out.whole")
            os.rename(os.path.join(folder, "out"), whole)
            print("%-6s %-9s %5d %9.3f %9.3f %8s %8s" % (name, "one run", 1, one_wall, one_cpu, "1.00", "1.00"))
            hows = ["processes"] + (["slurm"] if slurm and not slurm.reason else [])
            for how in hows:
                for n in parts_list:
                    shutil.rmtree(os.path.join(folder, "out"), ignore_errors=True)
                    if how == "processes":
                        wall, cpu = run_all([[zelrun, "-q", "--part", "%d/%d" % (k, n), map_name] for k in range(n)],
                                            folder)
                        mwall, mcpu = run_all([[zelrun, "-q", "--merge", str(n), map_name]], folder)
                        wall, cpu = wall + mwall, cpu + mcpu
                    else:
                        wall, cpu = slurm.run(folder, map_name, n)
                    same_bytes(folder, whole)
                    print("%-6s %-9s %5d %9.3f %9.3f %8.2f %8.2f" % (name, how, n, wall, cpu, one_wall / wall,
                                                                     cpu / one_cpu))
    finally:
        if slurm and not slurm.reason:
            slurm.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

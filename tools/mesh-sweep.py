#!/usr/bin/env python3
"""Sweeps a folder of STEP files through the batch translator into STL and gathers what the mesh
self-check says: which closed solids meshed open, the exit statuses and the times.

    tools/mesh-sweep.py [FOLDER] [-j 3] [--timeout 60] [--program build/quorlin] [--csv out.csv]
                        [--limit N] [--sample N --seed S] [--args "-tessAcc 0.01"]

FOLDER defaults to Debian's kicad-packages3d (/usr/share/kicad/3dmodels, every .step and .stp
below it). Each file runs as its own process with a time limit; the STL goes to a temporary
folder that is removed at the end. Per file the CSV holds the exit status, the seconds, the
solids the file holds (MANIFOLD_SOLID_BREP and BREP_WITH_VOIDS converted, from the translator's
entity summary), the bodies the self-check found open with their open and over-used sides, the
error and warning lines, and, as a cross-check of the self-check, the open and over-used sides of
the written STL as a whole (corners welded at single precision; separate solids that touch can
share sides there), the items left out of the file's check summary and the lines that say the read
lost geometry (error lines, warnings of something "left out", "could not be converted" or "removed
from"). The summary: files read, exit statuses, runs that lost geometry and how many of them still
exited 0, closed solids that mesh closed, the files with bodies meshed open and the slowest files.

Not part of CI: a sweep of the whole set takes most of an hour with three processes.
"""

import argparse
import collections
import csv
import os
import random
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FOLDER = "/usr/share/kicad/3dmodels"
# The self-check's warning: "<body>のメッシュが閉じていません: 開いた辺 N 3回以上使われた辺 M 面: ..."
OPEN_LINE = re.compile(r"のメッシュが閉じていません:")
OPEN_COUNT = re.compile(r"開いた辺 (\d+)")
OVER_COUNT = re.compile(r"3回以上使われた辺 (\d+)")
# The check summary's count of items left out: "[情報]:  N 省かれた項目".
LEFT_OUT = re.compile(r"^\[情報\]:\s+(\d+) 省かれた項目")
# Lines that say the read lost geometry, whatever the check list made of them.
LOSS_WORDS = ("left out", "could not be converted", "removed from", "could not be made")
SUMMARY_ROW = re.compile(r"^(MANIFOLD_SOLID_BREP|BREP_WITH_VOIDS|SHELL_BASED_SURFACE_MODEL|"
                         r"FACETED_BREP|GEOMETRIC_CURVE_SET)\s+(\d+)\s+(\d+)\s+(\d+)\s*$")


def files_ending(folder, endings):
    """The files below folder whose names end (in any case) with one of endings, sorted."""
    out = []
    for base, _, names in os.walk(folder):
        for n in names:
            if n.lower().endswith(endings):
                out.append(os.path.join(base, n))
    return sorted(out)


def step_files(folder):
    return files_ending(folder, (".step", ".stp"))


def stl_facets(path):
    """The facet count and the bytes of a binary STL; None when it cannot be read whole."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if len(data) < 84:
        return None
    n = struct.unpack_from("<I", data, 80)[0]
    if len(data) < 84 + 50 * n:
        return None
    return n, data


def stl_sides(path):
    """Open and over-used sides of a binary STL, corners welded at their single precision."""
    read = stl_facets(path)
    if read is None:
        return None
    n, data = read
    ids = {}
    sides = collections.Counter()
    turn = collections.Counter()
    for i in range(n):
        at = 84 + 50 * i + 12
        c = []
        for k in range(3):
            key = data[at + 12 * k:at + 12 * k + 12]
            c.append(ids.setdefault(key, len(ids)))
        if c[0] == c[1] or c[1] == c[2] or c[2] == c[0]:
            continue
        for k in range(3):
            a, b = c[k], c[(k + 1) % 3]
            s = (a, b) if a < b else (b, a)
            sides[s] += 1
            turn[s] += 1 if a < b else -1
    open_ = sum(1 for s, m in sides.items() if m == 1)
    over = sum(1 for s, m in sides.items() if m > 2 and turn[s] != 0)
    return n, open_, over


def run_one(program, path, outdir, timeout, extra, stl_check):
    out = os.path.join(outdir, "%d_%d.stl" % (os.getpid(), abs(hash(path))))
    cmd = [program, "-console", "-binary_stl"] + extra + ["-i", path, "-o", out]
    start = time.monotonic()
    row = {"file": path, "status": "", "seconds": 0.0, "solids": 0, "sheets": 0, "open_bodies": 0,
           "open_sides": 0, "over_sides": 0, "errors": 0, "warnings": 0, "stl_facets": "",
           "stl_open": "", "stl_over": "", "first_open": "", "left_out": 0, "loss_lines": 0,
           "first_loss": ""}
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        text, _ = proc.communicate(timeout=timeout)
        row["status"] = str(proc.returncode)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        text, _ = proc.communicate()
        row["status"] = "timeout"
    row["seconds"] = round(time.monotonic() - start, 2)
    bodies = {}  # body label -> (open, over-used): the import's check and the export's name one body
    for line in text.decode("utf-8", "replace").splitlines():
        line = line.rstrip()
        if line.startswith("[エラー]"):
            row["errors"] += 1
        elif line.startswith("[警告]"):
            row["warnings"] += 1
        # Faces outside every shape are information the file holds, not geometry lost.
        if line.startswith("[エラー]") or (line.startswith("[警告]") and any(w in line for w in LOSS_WORDS)
                                            and "outside every shape" not in line):
            row["loss_lines"] += 1
            if not row["first_loss"]:
                row["first_loss"] = line[:300]
        m = LEFT_OUT.match(line)
        if m:
            row["left_out"] += int(m.group(1))
        m = SUMMARY_ROW.match(line.strip())
        if m:
            kind, converted = m.group(1), int(m.group(4))
            if kind in ("MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS", "FACETED_BREP"):
                row["solids"] += converted
            else:
                row["sheets"] += converted
        # One body once (by its label), with the larger counts: the import's check meshes it, and
        # an export that does not take that mesh (an accuracy, a body turned) meshes it again.
        m = OPEN_LINE.search(line)
        if m:
            label = line[:m.start()].split("]:", 1)[-1]
            o, v = OPEN_COUNT.search(line), OVER_COUNT.search(line)
            was = bodies.get(label, (0, 0))
            bodies[label] = (max(was[0], int(o.group(1)) if o else 0), max(was[1], int(v.group(1)) if v else 0))
            if not row["first_open"]:
                row["first_open"] = line.split("]:", 1)[-1][:300]
    row["open_bodies"] = len(bodies)
    row["open_sides"] = sum(o for o, _ in bodies.values())
    row["over_sides"] = sum(v for _, v in bodies.values())
    if stl_check and os.path.exists(out):
        r = stl_sides(out)
        if r:
            row["stl_facets"], row["stl_open"], row["stl_over"] = r
    if os.path.exists(out):
        os.remove(out)
    return row


def add_sweep_args(ap, csv_name):
    """The arguments every sweep takes: the folder, jobs, time limit, program, CSV and seed."""
    ap.add_argument("folder", nargs="?", default=DEFAULT_FOLDER)
    ap.add_argument("-j", "--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "quorlin"))
    ap.add_argument("--csv", default=csv_name)
    ap.add_argument("--seed", type=int, default=1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    add_sweep_args(ap, "mesh-sweep.csv")
    ap.add_argument("--limit", type=int, default=0, help="the first N files only")
    ap.add_argument("--sample", type=int, default=0, help="N files taken at random")
    ap.add_argument("--args", default="", help="more arguments for the program, e.g. \"-tessAcc 0.01\"")
    ap.add_argument("--no-stl-check", action="store_true", help="do not count the STL's sides")
    ap.add_argument("--slowest", type=int, default=10)
    a = ap.parse_args()
    files = step_files(a.folder)
    if a.sample:
        files = sorted(random.Random(a.seed).sample(files, min(a.sample, len(files))))
    if a.limit:
        files = files[:a.limit]
    if not files:
        sys.exit("no STEP files under " + a.folder)
    extra = shlex.split(a.args)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="mesh-sweep-") as outdir:
        rows = run_all(files, lambda p: run_one(a.program, p, outdir, a.timeout, extra, not a.no_stl_check),
                       a.csv, a.jobs)
    summarize(rows, a, time.monotonic() - started)


def run_all(files, one, csv_path, jobs):
    """one(file) for every file, jobs at a time; each row (a dict) goes to the CSV as it comes, and
    every hundred files a line of progress. The rows in the order they came."""
    rows = []
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=jobs) as pool, open(csv_path, "w", newline="") as f:
        writer = None
        futures = [pool.submit(one, p) for p in files]
        for i, fut in enumerate(as_completed(futures), 1):
            row = fut.result()
            rows.append(row)
            if writer is None:
                writer = csv.DictWriter(f, fieldnames=list(row.keys()))
                writer.writeheader()
            writer.writerow(row)
            f.flush()
            if i % 100 == 0:
                print("%d/%d files, %.0f s" % (i, len(files), time.monotonic() - started), file=sys.stderr)
    return rows


def summarize(rows, a, wall):
    statuses = collections.Counter(r["status"] for r in rows)
    solids = sum(r["solids"] for r in rows)
    open_bodies = sum(r["open_bodies"] for r in rows)
    only_solids = [r for r in rows if r["solids"] > 0 and r["sheets"] == 0]
    print("mesh sweep of %s (%s): %d files read in %.0f s, %d at a time, %g s limit each"
          % (a.folder, a.args or "default accuracy", len(rows), wall, a.jobs, a.timeout))
    print("exit statuses: " + ", ".join("%s: %d" % kv for kv in sorted(statuses.items())))
    print("files holding only solids: %d; with error lines: %d"
          % (len(only_solids), sum(1 for r in rows if r["errors"] > 0)))
    lost = [r for r in rows if r["loss_lines"] > 0 or r["left_out"] > 0]
    print("runs that lost geometry: %d; of them exit 0: %d; with items left out in the summary: %d"
          % (len(lost), sum(1 for r in lost if r["status"] == "0"), sum(1 for r in lost if r["left_out"] > 0)))
    for r in sorted(lost, key=lambda r: r["file"]):
        if r["status"] == "0":
            print("  exit 0 though geometry was lost: %s: %s" % (os.path.relpath(r["file"], a.folder), r["first_loss"]))
    if solids:
        print("closed solids: %d; meshed closed: %d (%.2f %%); meshed open: %d in %d files"
              % (solids, solids - open_bodies, 100.0 * (solids - open_bodies) / solids, open_bodies,
                 sum(1 for r in rows if r["open_bodies"] > 0)))
    missed = [r for r in only_solids
              if r["open_bodies"] == 0 and r["stl_open"] not in ("", 0) and r["status"] == "0"]
    print("files of solids only whose STL has open sides the self-check did not name: %d" % len(missed))
    bad = sorted((r for r in rows if r["open_bodies"] > 0), key=lambda r: -(r["open_sides"] + r["over_sides"]))
    if bad:
        print("files with bodies meshed open (open, over-used sides):")
        for r in bad:
            print("  %s: %d bodies, %d open, %d over-used" % (os.path.relpath(r["file"], a.folder),
                                                              r["open_bodies"], r["open_sides"], r["over_sides"]))
    print("slowest files:")
    for r in sorted(rows, key=lambda r: -r["seconds"])[:a.slowest]:
        print("  %6.1f s  %s  (%s)" % (r["seconds"], os.path.relpath(r["file"], a.folder), r["status"]))
    print("per-file figures: " + a.csv)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Sweeps STEP files through every writer and back: each file is written by the batch translator
as STEP, IGES 186 solids, SAT and XT, each of those is read back, and what comes back is compared
with the direct read of the file, all through the STL the translator meshes from them.

    tools/write-sweep.py [FOLDER] [--sample 100 --seed 1] [-j 3] [--timeout 120]
                         [--program build/quorlin] [--csv write-sweep.csv] [--ways stp,igs186,sat,x_t,igs144]

FOLDER defaults to Debian's kicad-packages3d (/usr/share/kicad/3dmodels). A way passes when the
write and the read back end with status 0 and the STL of the read back has the area and the
volume of the direct read's within --relative (1e-3: the two meshes are made alike from the same
surfaces, not from the same B-splines) and no more open sides. The summary gives, per way, the
files that pass and those that fail with what failed; the CSV one row per file and way.

Not part of CI: a hundred files take a quarter of an hour with three processes.
"""

import argparse
import collections
import csv
import importlib.util
import os
import random
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("mesh_sweep", os.path.join(HERE, "mesh-sweep.py"))
mesh_sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mesh_sweep)

# The ways a file is written: name, extension, switches.
WAYS = {"stp": ("stp", ["-write_ap214"]), "igs186": ("igs", ["-write_iges_solids"]), "sat": ("sat", []),
        "x_t": ("x_t", []), "igs144": ("igs", [])}
# The ways a sweep takes unless --ways names others (IGES trimmed surfaces hold faces, not solids:
# ask for igs144 by name).
DEFAULT_WAYS = "stp,igs186,sat,x_t"


def run(program, args, timeout):
    """The exit status of one batch run ("timeout" when it ran out of time)."""
    proc = subprocess.Popen([program, "-console"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        return str(proc.wait(timeout=timeout))
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return "timeout"


def stl_figures(path):
    """Area and signed volume of a binary STL; None when it cannot be read."""
    read = mesh_sweep.stl_facets(path)
    if read is None:
        return None
    n, data = read
    area = volume = 0.0
    for i in range(n):
        a = struct.unpack_from("<9f", data, 84 + 50 * i + 12)
        u = (a[3] - a[0], a[4] - a[1], a[5] - a[2])
        w = (a[6] - a[0], a[7] - a[1], a[8] - a[2])
        c = (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])
        area += 0.5 * (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) ** 0.5
        volume += (a[0] * c[0] + a[1] * c[1] + a[2] * c[2]) / 6.0
    return area, volume


def mesh(program, src, out, timeout):
    status = run(program, ["-binary_stl", "-i", src, "-o", out], timeout)
    figures = stl_figures(out) if status == "0" else None
    sides = mesh_sweep.stl_sides(out) if figures else None
    return status, figures, sides[1] if sides else None


def sweep_one(program, path, ways, outdir, timeout, relative):
    tag = "%d" % abs(hash(path))
    direct = os.path.join(outdir, tag + "_direct.stl")
    status, ref, ref_open = mesh(program, path, direct, timeout)
    rows = []
    for way in ways:
        ext, switches = WAYS[way]
        written = os.path.join(outdir, "%s_%s.%s" % (tag, way, ext))
        back = os.path.join(outdir, "%s_%s_back.stl" % (tag, way))
        row = {"file": path, "way": way, "direct": status, "write": "", "back": "", "area": "", "volume": "",
               "open": "", "fault": ""}
        if ref is None:
            row["fault"] = "direct read"
            rows.append(row)
            continue
        row["write"] = run(program, switches + ["-i", path, "-o", written], timeout)
        if row["write"] != "0":
            row["fault"] = "write"
        else:
            row["back"], fig, opened = mesh(program, written, back, timeout)
            if fig is None:
                row["fault"] = "read back"
            else:
                row["area"] = fig[0] / ref[0] - 1.0 if ref[0] else 0.0
                row["volume"] = fig[1] / ref[1] - 1.0 if ref[1] else 0.0
                row["open"] = "%d/%d" % (opened or 0, ref_open or 0)
                faults = [k for k in ("area", "volume") if abs(row[k]) > relative]
                if (opened or 0) > (ref_open or 0):
                    faults.append("open sides")
                row["fault"] = ", ".join(faults)
        for p in (written, back):
            if os.path.exists(p):
                os.remove(p)
        rows.append(row)
    if os.path.exists(direct):
        os.remove(direct)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("folder", nargs="?", default=mesh_sweep.DEFAULT_FOLDER)
    ap.add_argument("-j", "--jobs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "quorlin"))
    ap.add_argument("--csv", default="write-sweep.csv")
    ap.add_argument("--sample", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--relative", type=float, default=1e-3)
    ap.add_argument("--ways", default=DEFAULT_WAYS)
    a = ap.parse_args()
    files = mesh_sweep.step_files(a.folder)
    if a.sample:
        files = sorted(random.Random(a.seed).sample(files, min(a.sample, len(files))))
    ways = [w for w in a.ways.split(",") if w]
    for w in ways:
        if w not in WAYS:
            sys.exit("unknown way " + w)
    rows = []
    with tempfile.TemporaryDirectory(prefix="write-sweep-") as outdir, \
            ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for r in pool.map(lambda p: sweep_one(a.program, p, ways, outdir, a.timeout, a.relative), files):
            rows += r
    with open(a.csv, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        writer.writeheader()
        writer.writerows(rows)
    print("write sweep of %d files of %s (seed %d), relative %g" % (len(files), a.folder, a.seed, a.relative))
    for way in ways:
        mine = [r for r in rows if r["way"] == way and r["fault"] != "direct read"]
        bad = [r for r in mine if r["fault"]]
        kinds = collections.Counter(k for r in bad for k in r["fault"].split(", "))
        print("%-7s %d/%d pass; failing: %s" % (way, len(mine) - len(bad), len(mine),
                                                 ", ".join("%s %d" % kv for kv in sorted(kinds.items())) or "none"))
        for r in bad:
            print("    %s: %s (area %s, volume %s, open %s)" % (os.path.relpath(r["file"], a.folder), r["fault"],
                                                               r["area"], r["volume"], r["open"]))
    print("unread files: %d; per-file figures: %s" % (sum(1 for r in rows if r["fault"] == "direct read") // max(1, len(ways)), a.csv))


if __name__ == "__main__":
    main()

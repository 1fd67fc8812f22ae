#!/usr/bin/env python3
"""Times an independent mesher against ours on the corpus, file by file.

Input: the JSON report of build/bench_mesh_corpus (--benchmark_format=json), which gives per
file the chord it meshed at (chord_mm), its time (min_ms), triangles and the peak memory the
meshing added (added_peak_MB). For every file and chord of that report, Open CASCADE's
`incmesh` (the DRAW test program occt-draw, run as an external program, never linked) meshes the
same file at the same linear deflection, with its default angular deflection of 0.5 rad (28.65
degrees) unless --angle says otherwise, on one thread. Each measurement is a process of its own:
the file is read, the process's peak resident size is reset (/proc/self/clear_refs), the shape is
meshed once (its time, and the peak memory that meshing adds: VmHWM after less VmRSS before), and
then cleaned and meshed again --repeat - 1 times; the least time counts. Times are processor
time of the meshing thread (/proc/self/schedstat; ours: the process's processor time, meshing on
one thread), since on a shared machine the wall time also holds what other programs ran; the
least wall times are given beside them. Our default fineness
(no chord) has no peer measurement and is listed for itself.

Run both on one quiet core, e.g.
  taskset -c 5 build/bench_mesh_corpus --benchmark_format=json > ours.json
  taskset -c 5 env LD_LIBRARY_PATH=... tools/mesh-peer-bench.py --ours ours.json
Prints a Markdown table: file, chord, ours (ms, triangles, MB), peer's, and the ratios peer/ours
of time (at least 1.5 is the goal) and ours/peer of memory (at most 1).
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

SCRIPT = r"""
pload MODELING DATAEXCHANGE
{reader} {{{path}}} s
proc kb {{field}} {{
    set f [open /proc/self/status]; set st [read $f]; close $f
    regexp "$field:\\s+(\\d+)" $st -> v
    return $v
}}
set h [open /proc/self/clear_refs w]; puts $h 5; close $h
set before [kb VmRSS]
proc cpu {{}} {{
    set f [open /proc/self/schedstat]; set st [read $f]; close $f
    return [expr {{[lindex $st 0] / 1.0e6}}]
}}
set best 1e300
set bestcpu 1e300
for {{set i 0}} {{$i < {repeat}}} {{incr i}} {{
    if {{$i > 0}} {{ tclean s }}
    set t0 [clock microseconds]
    set c0 [cpu]
    incmesh s {chord} -angular {angle}
    set ms [expr {{([clock microseconds] - $t0) / 1000.0}}]
    set cms [expr {{[cpu] - $c0}}]
    if {{$cms < $bestcpu}} {{ set bestcpu $cms }}
    if {{$i == 0}} {{ set added [expr {{[kb VmHWM] - $before}}] }}
    if {{$ms < $best}} {{ set best $ms }}
}}
set info [trinfo s]
regexp {{(\d+) triangles}} $info -> tri
puts "PEER ms=$best cpu_ms=$bestcpu triangles=$tri added_kb=$added"
"""


def run_peer(draw, path, chord, angle, repeat, timeout):
    reader = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    text = SCRIPT.format(reader=reader, path=path, chord=repr(chord), angle=angle, repeat=repeat)
    with tempfile.NamedTemporaryFile("w", suffix=".tcl", delete=False) as f:
        f.write(text)
        script = f.name
    try:
        out = subprocess.run([draw, "-b", "-f", script], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    finally:
        os.unlink(script)
    m = re.search(r"PEER ms=([\d.e+-]+) cpu_ms=([\d.e+-]+) triangles=(\d+) added_kb=(-?\d+)", out.stdout)
    if not m:
        return None
    return float(m.group(2)), int(m.group(3)), max(0, int(m.group(4))) / 1024.0, float(m.group(1))


def our_rows(report):
    rows = []
    for b in json.load(open(report))["benchmarks"]:
        m = re.match(r"BM_MeshCorpus/(\w+)/(.+)/per_side:(\d+)", b["name"])
        if not m or b.get("error_occurred"):
            continue
        rows.append({"folder": m.group(1), "file": m.group(2), "per_side": int(m.group(3)),
                     "chord": b["chord_mm"], "ms": b["min_cpu_ms"], "wall_ms": b["min_ms"], "triangles": int(b["triangles"]),
                     "mb": b["added_peak_MB"]})
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ours", required=True, help="bench_mesh_corpus JSON report")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "../../shared/corpus"))
    ap.add_argument("--draw", default="occt-draw")
    ap.add_argument("--angle", default="28.64789", help="angular deflection in degrees (incmesh -angular)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=900)
    ap.add_argument("--only", default="", help="a part of the file names to measure")
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print(f"[ CORPUS   ] {args.corpus} is absent; nothing to measure")
        return 0
    print(f"peer: {args.draw} incmesh, angular deflection {args.angle} deg, one thread; "
          f"least of {args.repeat} runs; memory: peak added by the first meshing")
    print("| file | chord mm | ours cpu ms (wall) | ours tri | ours MB | peer cpu ms (wall) | peer tri | peer MB "
          "| time peer/ours | mem ours/peer |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in our_rows(args.ours):
        if args.only and args.only not in r["file"]:
            continue
        chord = "default" if r["per_side"] == 0 else f"{r['chord']:.4g} (1/{r['per_side']})"
        ours = f"{r['ms']:.1f} ({r['wall_ms']:.1f}) | {r['triangles']} | {r['mb']:.2f}"
        if r["per_side"] == 0:
            print(f"| {r['file']} | {chord} | {ours} | | | | | |")
            continue
        p = run_peer(args.draw, os.path.join(args.corpus, r["folder"], r["file"]), r["chord"], args.angle,
                     args.repeat, args.timeout)
        if p is None:
            print(f"| {r['file']} | {chord} | {ours} | failed | | | | |")
            continue
        tr = p[0] / r["ms"] if r["ms"] > 0 else float("inf")
        mr = r["mb"] / p[2] if p[2] > 0 else float("inf")
        print(f"| {r['file']} | {chord} | {ours} | {p[0]:.1f} ({p[3]:.1f}) | {p[1]} | {p[2]:.2f} | {tr:.2f} | {mr:.2f} |")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

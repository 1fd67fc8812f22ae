#!/usr/bin/env python3
"""Times an independent mesher against ours on the corpus, file by file and chord by chord.

Ours: build/bench_mesh_corpus, run as a process of its own for one file and one chord
(--benchmark_filter), which imports the file once and meshes every body as the STL export does,
on one thread, at the default fineness and at chords of 1/1000 and 1/10000 of the model's largest
side. The peer: Open CASCADE's `incmesh` in its DRAW test program (occt-draw, run as an external
program, never linked; give its library folder in LD_LIBRARY_PATH when it needs one), reading the
same file (testreadstep / testreadiges) and meshing it at the same linear deflection with the
angular deflection of --angle (default 0.5 rad, 28.65 degrees, incmesh's own), on one thread.

Both sides are measured alike, one after the other on the core this script runs on: the least of
--repeat meshings (the first right after reading; the peer's shape is cleaned before each other
one), as processor time of the meshing thread (ours: CLOCK_PROCESS_CPUTIME_ID, meshing on the
calling thread alone; the peer: /proc/self/schedstat), since on a shared machine the wall time also
holds what other programs ran (the least wall times are given beside them); memory: the peak
resident size that the first meshing adds (the peak reset through /proc/self/clear_refs before
it, less the resident size then; the heap as each reader left it), and the peak of the process
over reading and meshing. Our default fineness has no chord and no peer row.

  taskset -c 5 env LD_LIBRARY_PATH=... tools/mesh-peer-bench.py --bench build/bench_mesh_corpus

Prints a Markdown table: file, chord, ours and the peer's processor ms (wall ms), triangles,
added MB and process peak MB, and the ratios peer/ours of time (at least 1.5 is the goal) and
ours/peer of the added and the process peak memory (at most 1).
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
proc cpu {{}} {{
    set f [open /proc/self/schedstat]; set st [read $f]; close $f
    return [expr {{[lindex $st 0] / 1.0e6}}]
}}
set readpeak [kb VmHWM]
set h [open /proc/self/clear_refs w]; puts $h 5; close $h
set before [kb VmRSS]
set best 1e300
set bestcpu 1e300
for {{set i 0}} {{$i < {repeat}}} {{incr i}} {{
    if {{$i > 0}} {{ tclean s }}
    set t0 [clock microseconds]
    set c0 [cpu]
    incmesh s {chord} -angular {angle}
    set ms [expr {{([clock microseconds] - $t0) / 1000.0}}]
    set cms [expr {{[cpu] - $c0}}]
    if {{$i == 0}} {{ set meshpeak [kb VmHWM] }}
    if {{$ms < $best}} {{ set best $ms }}
    if {{$cms < $bestcpu}} {{ set bestcpu $cms }}
}}
set info [trinfo s]
regexp {{(\d+) triangles}} $info -> tri
puts "PEER ms=$best cpu_ms=$bestcpu triangles=$tri added_kb=[expr {{$meshpeak - $before}}] peak_kb=[expr {{max($readpeak, $meshpeak)}}]"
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
    m = re.search(r"PEER ms=(\S+) cpu_ms=(\S+) triangles=(\d+) added_kb=(-?\d+) peak_kb=(\d+)", out.stdout)
    if not m:
        return None
    return {"wall": float(m.group(1)), "cpu": float(m.group(2)), "tri": int(m.group(3)),
            "mb": max(0, int(m.group(4))) / 1024.0, "peak": int(m.group(5)) / 1024.0}


def run_ours(bench, folder, name, per_side, timeout):
    # The benchmark library takes POSIX extended expressions: only their own signs are escaped.
    escaped = re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", name)
    pattern = "^BM_MeshCorpus/%s/%s/per_side:%d/" % (folder, escaped, per_side)
    try:
        out = subprocess.run([bench, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                             capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    try:
        runs = json.loads(out.stdout)["benchmarks"]
    except (ValueError, KeyError):
        return None
    if len(runs) != 1 or runs[0].get("error_occurred"):
        return None
    b = runs[0]
    return {"wall": b["min_ms"], "cpu": b["min_cpu_ms"], "tri": int(b["triangles"]), "mb": b["added_peak_MB"],
            "peak": b["process_peak_MB"], "chord": b["chord_mm"]}


def cell(r):
    return f"{r['cpu']:.1f} ({r['wall']:.1f}) | {r['tri']} | {r['mb']:.2f} | {r['peak']:.1f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", default=os.path.join(os.path.dirname(__file__), "../build/bench_mesh_corpus"))
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "../../shared/corpus"))
    ap.add_argument("--draw", default="occt-draw")
    ap.add_argument("--angle", default="28.64789", help="angular deflection in degrees (incmesh -angular)")
    ap.add_argument("--repeat", type=int, default=3, help="meshings per measurement (ours: always 3)")
    ap.add_argument("--timeout", type=float, default=900)
    ap.add_argument("--only", default="", help="a part of the file names to measure")
    ap.add_argument("--per-side", default="0,1000,10000", help="chords as parts of the model's largest side")
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print(f"[ CORPUS   ] {args.corpus} is absent; nothing to measure")
        return 0
    print(f"peer: {args.draw} incmesh, angular deflection {args.angle} deg, one thread; least of "
          f"{args.repeat} meshings; ours: {args.bench}, one thread, least of 3")
    print("| file | chord mm | ours cpu ms (wall) | ours tri | ours added MB | ours peak MB "
          "| peer cpu ms (wall) | peer tri | peer added MB | peer peak MB "
          "| time peer/ours | added ours/peer | peak ours/peer |")
    print("|---" * 13 + "|")
    for folder in ("iges", "step"):
        for name in sorted(os.listdir(os.path.join(args.corpus, folder))):
            if args.only and args.only not in name:
                continue
            path = os.path.join(args.corpus, folder, name)
            for per_side in (int(x) for x in args.per_side.split(",")):
                o = run_ours(args.bench, folder, name, per_side, args.timeout)
                if o is None:
                    print(f"| {name} | 1/{per_side} | failed |" + " |" * 10)
                    continue
                chord = "default" if per_side == 0 else f"{o['chord']:.4g} (1/{per_side})"
                if per_side == 0:
                    print(f"| {name} | {chord} | {cell(o)} |" + " |" * 7)
                    continue
                p = run_peer(args.draw, path, o["chord"], args.angle, args.repeat, args.timeout)
                if p is None:
                    print(f"| {name} | {chord} | {cell(o)} | failed |" + " |" * 6)
                    continue
                tr = p["cpu"] / o["cpu"] if o["cpu"] > 0 else float("inf")
                ar = o["mb"] / p["mb"] if p["mb"] > 0 else float("inf")
                pr = o["peak"] / p["peak"] if p["peak"] > 0 else float("inf")
                print(f"| {name} | {chord} | {cell(o)} | {cell(p)} | {tr:.2f} | {ar:.2f} | {pr:.2f} |")
                sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

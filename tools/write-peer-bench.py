#!/usr/bin/env python3
"""Times our STEP and IGES writers against an independent system's on one model.

Ours: build/bench_step_write started with --peak-child=stp, igs or igs186: a fresh process reads the
model (--file, the corpus's ansys_TutorialBoard.stp by default) as the batch translator does and
writes it once as STEP AP214 or as IGES (trimmed surfaces, or 186 solids), printing the processor
seconds of the write (CLOCK_PROCESS_CPUTIME_ID) and the peak resident size the write adds (the peak
reset through /proc/self/clear_refs after reading, less the resident size then). The peer: Open
CASCADE's DRAW test program (occt-draw, run as an external program, never linked; give its library
folder in LD_LIBRARY_PATH when it needs one) reads the same file into one shape (testreadstep) and
writes it with `stepwrite a` and `brepiges` (write.iges.brep.mode 0 or 1), measured the same way
(processor time of its thread from /proc/self/schedstat, the added peak likewise). Each side runs
--repeat times; the least time and the least added memory count. The whole run's peak (reading and
writing) is given beside it.

  taskset -c 5 env LD_LIBRARY_PATH=/tmp/w3c_occt tools/write-peer-bench.py --bench build/bench_step_write

Prints a Markdown table: format, ours and the peer's processor ms, added MB and whole-run peak MB,
file sizes, and
the ratios peer/ours of time (at least 2 is the goal) and ours/peer of memory (below 1).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SCRIPT = r"""
pload MODELING DATAEXCHANGE
testreadstep {{{path}}} s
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
set c0 [cpu]
{write}
set cms [expr {{[cpu] - $c0}}]
set after [kb VmHWM]
puts "PEER cpu_ms=$cms added_kb=[expr {{$after - $before}}] peak_kb=[expr {{max($readpeak, $after)}}]"
"""

WRITES = {
    "stp": "stepwrite a s {{{out}}}",
    "igs": "param write.iges.brep.mode 0\nbrepiges s {{{out}}}",
    "igs186": "param write.iges.brep.mode 1\nbrepiges s {{{out}}}",
}


def run_peer(draw, path, kind, timeout):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "peer." + ("stp" if kind == "stp" else "igs"))
        text = SCRIPT.format(path=path, write=WRITES[kind].format(out=out))
        script = os.path.join(tmp, "write.tcl")
        with open(script, "w") as f:
            f.write(text)
        try:
            r = subprocess.run([draw, "-b", "-f", script], capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        m = re.search(r"PEER cpu_ms=(\S+) added_kb=(-?\d+) peak_kb=(\d+)", r.stdout)
        if not m or not os.path.exists(out):
            return None
        return {"cpu": float(m.group(1)), "mb": max(0, int(m.group(2))) / 1024.0,
                "peak": int(m.group(3)) / 1024.0, "size": os.path.getsize(out) / (1024.0 * 1024.0)}


def run_ours(bench, path, kind, timeout):
    env = dict(os.environ, QUORLIN_BENCH_WRITE_FILE=path)
    try:
        r = subprocess.run([bench, "--peak-child=" + kind], capture_output=True, text=True, timeout=timeout,
                           env=env)
    except subprocess.TimeoutExpired:
        return None
    m = re.match(r"(\d+) (-?\d+) (\S+) (\d+)", r.stdout)
    if r.returncode != 0 or not m:
        return None
    return {"cpu": 1000.0 * float(m.group(3)), "mb": max(0, int(m.group(2))) / 1024.0,
            "peak": int(m.group(4)) / 1024.0}


def least(runs):
    runs = [r for r in runs if r]
    if not runs:
        return None
    best = dict(runs[0])
    for r in runs[1:]:
        best["cpu"] = min(best["cpu"], r["cpu"])
        best["mb"] = min(best["mb"], r["mb"])
        best["peak"] = min(best["peak"], r["peak"])
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", default="build/bench_step_write")
    ap.add_argument("--draw", default="occt-draw")
    ap.add_argument("--file", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus",
                                                   "step", "ansys_TutorialBoard.stp"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--kinds", default="stp,igs", help="comma-separated: stp, igs (trimmed surfaces), igs186")
    ap.add_argument("--timeout", type=int, default=600)
    a = ap.parse_args()
    path = os.path.abspath(a.file)
    print("| format | ours ms | peer ms | peer/ours time | ours added MB | peer added MB | ours/peer memory "
          "| ours peak MB | peer peak MB | peer file MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    failed = False
    for kind in a.kinds.split(","):
        ours = least(run_ours(a.bench, path, kind, a.timeout) for _ in range(a.repeat))
        peer = least(run_peer(a.draw, path, kind, a.timeout) for _ in range(a.repeat))
        if not ours or not peer:
            print(f"| {kind} | {'failed' if not ours else round(ours['cpu'], 1)} | "
                  f"{'failed' if not peer else round(peer['cpu'], 1)} | | | | | | | |")
            failed = True
            continue
        time_ratio = peer["cpu"] / ours["cpu"] if ours["cpu"] > 0 else float("inf")
        mem_ratio = ours["mb"] / peer["mb"] if peer["mb"] > 0 else float("inf")
        print(f"| {kind} | {ours['cpu']:.1f} | {peer['cpu']:.1f} | {time_ratio:.2f} | {ours['mb']:.2f} | "
              f"{peer['mb']:.2f} | {mem_ratio:.2f} | {ours['peak']:.1f} | {peer['peak']:.1f} | {peer['size']:.2f} |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times Open CASCADE's own reading of STEP and IGES files, the peer of build/bench_import.

For each file (the arguments; by default every STEP and IGES file of ../shared/corpus) Open
CASCADE's DRAW test program (Debian's occt-draw, run as an outside program, never linked; set
OCCT_DRAW or --draw to the command when it needs its environment) reads the file into one shape in
its own process (testreadstep or testreadiges: the read and the transfer into a shape), timed by
the wall clock around that command alone; the memory the read adds is the process's peak after it
(the peak reset through /proc/self/clear_refs before it) less its resident size before it. Each
file is read --repeat times, each time in a fresh process; the least time and memory count.

  tools/occt-import-bench.py [--repeat N] [--machine] [FILE ...]

Prints a Markdown table (file, ms, added MB, whole peak MB), or with --machine one line
"PEERFILE <ms> <added MB> <path>" per file, which bench_import reads; a file the peer cannot read
gets -1.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

SCRIPT = r"""
pload MODELING DATAEXCHANGE
proc kb {{field}} {{
    set f [open /proc/self/status]; set st [read $f]; close $f
    regexp "$field:\\s+(\\d+)" $st -> v
    return $v
}}
set h [open /proc/self/clear_refs w]; puts $h 5; close $h
set before [kb VmRSS]
set t0 [clock microseconds]
{read} {{{path}}} s
set t1 [clock microseconds]
set after [kb VmHWM]
puts "PEER ms=[expr {{($t1 - $t0) / 1000.0}}] added_kb=[expr {{$after - $before}}] peak_kb=$after"
"""


def corpus_files():
    corpus = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared",
                                           "corpus"))
    files = []
    for sub in ("step", "iges"):
        d = os.path.join(corpus, sub)
        if os.path.isdir(d):
            files += [os.path.join(d, f) for f in os.listdir(d)
                      if f.lower().endswith((".stp", ".step", ".igs", ".iges"))]
    return sorted(os.path.realpath(f) for f in files)


def draw_env(tmp):
    """Debian's occt-draw loads its plug-ins by their unversioned names (libTKTopTest.so), which only
    the -dev packages provide: without them, a folder of such links to the installed libraries
    goes on LD_LIBRARY_PATH."""
    env = dict(os.environ)
    lib = "/usr/lib/x86_64-linux-gnu"
    if os.path.exists(os.path.join(lib, "libTKTopTest.so")) or not os.path.isdir(lib):
        return env
    links = os.path.join(tmp, "occt-libs")
    os.makedirs(links, exist_ok=True)
    for name in os.listdir(lib):
        m = re.match(r"(libTK\w+\.so)\.\d+$", name)
        if m and not os.path.exists(os.path.join(links, m.group(1))):
            os.symlink(os.path.join(lib, name), os.path.join(links, m.group(1)))
    env["LD_LIBRARY_PATH"] = links + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return env


def read_once(draw, path, timeout):
    read = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "read.tcl")
        with open(script, "w") as f:
            f.write(SCRIPT.format(read=read, path=path))
        try:
            r = subprocess.run(shlex.split(draw) + ["-b", "-f", script], capture_output=True, text=True,
                               timeout=timeout, env=draw_env(tmp))
        except subprocess.TimeoutExpired:
            return None
    m = re.search(r"PEER ms=(\S+) added_kb=(-?\d+) peak_kb=(\d+)", r.stdout)
    if not m:
        return None
    return {"ms": float(m.group(1)), "mb": max(0, int(m.group(2))) / 1024.0, "peak": int(m.group(3)) / 1024.0}


def least(runs):
    runs = [r for r in runs if r]
    if not runs:
        return None
    return {k: min(r[k] for r in runs) for k in runs[0]}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*")
    ap.add_argument("--draw", default=os.environ.get("OCCT_DRAW", "occt-draw"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=int, default=600)
    ap.add_argument("--machine", action="store_true")
    a = ap.parse_args()
    files = [os.path.realpath(f) for f in a.files] or corpus_files()
    if not a.machine:
        print("| file | Open CASCADE ms | added MB | peak MB |")
        print("|---|---|---|---|")
    failed = False
    for path in files:
        r = least(read_once(a.draw, path, a.timeout) for _ in range(max(a.repeat, 1)))
        failed = failed or r is None
        if a.machine:
            ms, mb = (r["ms"], r["mb"]) if r else (-1, -1)
            print("PEERFILE %.3f %.3f %s" % (ms, mb, path), flush=True)
        else:
            name = "/".join(path.split("/")[-2:])
            print("| %s | %s |" % (name, " | ".join(["%.1f" % r["ms"], "%.2f" % r["mb"], "%.1f" % r["peak"]]
                                                   if r else ["failed", "", ""])))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

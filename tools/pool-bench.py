#!/usr/bin/env python3
"""The thread pool's gain in whole batch runs: `quorlin -console -i FILE -o out.qrn` on one CPU
and on the first N CPUs (taskset), fresh processes, alternated, medians of the rounds.

    tools/pool-bench.py                          # the five largest shared STEP and IGES files
    tools/pool-bench.py --cpus 0 0,1 0-3 --rounds 3 --program build/quorlin --before /tmp/old
    tools/pool-bench.py --ignore-load FILE...    # pools sized as if the other CPUs were free

Each run's wall time is taken around the process, its processor time (all threads) from wait4.
The load (/proc/loadavg, one-minute average and runnable tasks) is read before each file and
written beside its row: on a busy machine compare only the rows of one run. `--before` adds a
second program (an older build), run in the same rounds. `--ignore-load` sets
QUORLIN_POOL_IGNORE_LOAD=1, so that the pools take every CPU of the set whatever the load.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def largest_files(corpus: Path, count: int):
    files = [p for d in ("step", "iges") for p in (corpus / d).glob("*") if p.is_file()]
    files.sort(key=lambda p: p.stat().st_size, reverse=True)
    return files[:count]


def load_now():
    fields = Path("/proc/loadavg").read_text().split()
    return f"{fields[0]} ({fields[3].split('/')[0]} run)"


def run_once(program: str, cpus: str, file: Path, out: Path, env):
    cmd = ["taskset", "-c", cpus, program, "-console", "-i", str(file), "-o", str(out)]
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if out.exists():
        out.unlink()
    return wall, usage.ru_utime + usage.ru_stime, proc.returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*", type=Path)
    ap.add_argument("--program", default=str(ROOT / "build" / "quorlin"))
    ap.add_argument("--before", help="an older build, measured in the same rounds")
    ap.add_argument("--cpus", nargs="+", default=["0", "0,1", "0-3"], help="CPU sets; the first is the base")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--largest", type=int, default=5)
    ap.add_argument("--corpus", type=Path, default=ROOT.parent / "shared" / "corpus")
    ap.add_argument("--ignore-load", action="store_true")
    a = ap.parse_args()

    files = a.files or largest_files(a.corpus, a.largest)
    programs = [("after", a.program)] + ([("before", a.before)] if a.before else [])
    env = dict(os.environ)
    if a.ignore_load:
        env["QUORLIN_POOL_IGNORE_LOAD"] = "1"
    runs = [(name, prog, cpus) for name, prog in programs for cpus in a.cpus]
    out = Path(tempfile.mkdtemp(prefix="qr_pool_bench_")) / "out.qrn"
    print(f"# {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} CPUs, "
          f"rounds {a.rounds}, ignore load {a.ignore_load}", flush=True)
    head = "| file | load | " + " | ".join(
        f"{n} {c} wall s | {n} {c} cpu s" for n, _, c in runs) + " | " + " | ".join(
        f"{n} {c}: wall gain, cpu x" for n, _, c in runs if c != a.cpus[0]) + " |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for file in files:
        load = load_now()
        times = {r: [] for r in runs}
        for k in range(a.rounds):
            order = runs[k % len(runs):] + runs[:k % len(runs)]
            for r in order:
                wall, cpu, rc = run_once(r[1], r[2], file, out, env)
                if rc != 0:
                    print(f"{r[0]} on {r[2]}: {file.name} exit {rc}", file=sys.stderr)
                times[r].append((wall, cpu))
        med = {r: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v)) for r, v in times.items()}
        cells = [f"{med[r][0]:.3f} | {med[r][1]:.3f}" for r in runs]
        gains = []
        for r in runs:
            if r[2] == a.cpus[0]:
                continue
            base = med[(r[0], r[1], a.cpus[0])]
            gains.append(f"{base[0] / med[r][0]:.2f}, {med[r][1] / base[1]:.2f}")
        load = f"{load} - {load_now()}"
        print(f"| {file.parent.name}/{file.name} | {load} | " + " | ".join(cells) + " | " + " | ".join(gains) + " |",
              flush=True)


if __name__ == "__main__":
    main()

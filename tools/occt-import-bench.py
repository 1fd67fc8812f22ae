#!/usr/bin/env python3
"""Our import beside Open CASCADE's read of the same STEP and IGES files, both run the same way.

Every import is a fresh process, ours and the peer's alternated file by file: for each file (the
arguments; by default every STEP and IGES file of ../shared/corpus) --rounds rounds (3), each
round one import of ours and one read of the peer's, the one that goes first changing from round
to round. Each process measures its own work and nothing else:

- ours: build/bench_import --import-child=FILE --threads=N, which imports the file as
  "quorlin -console -i FILE -o out.qrn" does (the run's options, a fresh model, the read with its
  conversion, body preparation, orientation and merge, the check summary; no write) and prints the
  wall time and the processor time (getrusage, every thread) of that import;
- the peer: Open CASCADE's DRAW test program (Debian's occt-draw, run as an outside program,
  never linked), which reads the file and transfers it into one shape (testreadstep /
  testreadiges) inside its shell's own timer (chrono), with the processor time of its threads
  (/proc/self/task/*/schedstat) taken around the same command. It is held to N threads (one by
  default) by "dparallel -occt 1 -nbThreads N -nbDefThreads N": its own thread pool of N threads
  in place of the TBB pool of every CPU; each run reports its threads at the end.

The peak memory is the child's own high-water mark of its resident set (VmHWM at its end), and what
the import added to it. (The ru_maxrss that wait4 gives for a child is no use here: it also counts
the copy of this script that the child was until its exec.) The figures of a file are the
medians of its rounds; the ratio is the peer's time over ours (above 1: we are faster). The load
average is read before and after the run and at the start of each file. At the end, the batch
translator itself converts a 5 kB STEP file to STL three times (quorlin -console -i F -o out.stl,
a fresh process each, wall time from start to exit).

  tools/occt-import-bench.py [--threads N] [--pool N] [--rounds N] [--doc docs/performance.md] [FILE ...]
  build/bench_import --peer [the same options]          (the same run)

With --pool N each round also imports the file with our pools on the first N CPUs the run may use
(taskset; the pools sized as the program sizes them there), and a second table gives its gain over
one thread.

Prints the section "## The figures" of docs/performance.md (Markdown); with --doc it also replaces
that section of the given file. The peer needs unversioned links to its libraries (the -dev
packages' libTK*.so): without them a folder of such links is made in /tmp for the run and goes on
LD_LIBRARY_PATH; OCCT_DRAW or --draw gives another command.
"""

import argparse
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SMALL_STEP = "step/adapy_plate_2_curved_complex.stp"
SECTION = "## The figures"

PEER_SCRIPT = r"""
pload MODELING DATAEXCHANGE
dparallel -occt 1 -nbThreads {threads} -nbDefThreads {threads}
proc kb {{field}} {{
    set f [open /proc/self/status]; set st [read $f]; close $f
    regexp "$field:\\s+(\\d+)" $st -> v
    return $v
}}
proc cpu {{}} {{
    set ns 0
    foreach t [glob -nocomplain /proc/self/task/*/schedstat] {{
        set f [open $t]; set ns [expr {{$ns + [lindex [read $f] 0]}}]; close $f
    }}
    return [expr {{$ns / 1.0e6}}]
}}
set base [kb VmHWM]
set c0 [cpu]
chrono t reset
chrono t start
{read} {{{path}}} s
chrono t stop
set c1 [cpu]
chrono t show
set faces -1
catch {{ regexp {{FACE\s*:\s*(\d+)}} [nbshapes s] -> faces }}
puts "PEER cpu_ms=[expr {{$c1 - $c0}}] base_kb=$base peak_kb=[kb VmHWM] faces=$faces threads=[kb Threads]"
"""

ANSI = re.compile(r"\x1b\[[0-9;]*m")
FIELD = re.compile(r"(\w+)=(\S+)")
ELAPSED = re.compile(r"Elapsed time:\s*(\d+)\s*Hours\s*(\d+)\s*Minutes\s*([0-9.eE+-]+)\s*Seconds")


def parse_ours(text):
    """The figures of our child's line "IMPORT ms=.. cpu_ms=.. ...", or None."""
    for line in text.splitlines():
        if line.startswith("IMPORT "):
            f = dict(FIELD.findall(line))
            try:
                r = {"ms": float(f["ms"]), "cpu": float(f["cpu_ms"]), "base_kb": int(f["base_kb"]),
                     "peak_kb": int(f["peak_kb"]), "threads": int(f["threads"]), "status": f.get("status", "")}
            except (KeyError, ValueError):
                return None
            r["added_kb"] = r["peak_kb"] - r["base_kb"]
            return r
    return None


def parse_peer(text):
    """The figures of a peer run: its timer's "Elapsed time: H Hours M Minutes S Seconds" and the
    line "PEER cpu_ms=.. ...", or None when either is missing or the read gave no face."""
    text = ANSI.sub("", text)
    m = ELAPSED.search(text)
    line = next((l for l in text.splitlines() if l.startswith("PEER ")), None)
    if not m or not line:
        return None
    f = dict(FIELD.findall(line))
    try:
        r = {"ms": 1000.0 * (3600 * int(m.group(1)) + 60 * int(m.group(2)) + float(m.group(3))),
             "cpu": float(f["cpu_ms"]), "base_kb": int(f["base_kb"]), "peak_kb": int(f["peak_kb"]),
             "threads": int(f["threads"]), "faces": int(f["faces"])}
    except (KeyError, ValueError):
        return None
    r["added_kb"] = r["peak_kb"] - r["base_kb"]
    return r if r["faces"] > 0 else None


def median_of(runs, key):
    """The median of one figure over the runs that gave it; None when none did."""
    values = [r[key] for r in runs if r and r.get(key) is not None]
    return statistics.median(values) if values else None


def summarize(runs):
    """The medians of one side's runs of a file: ms, cpu, peak MB, threads (the most seen)."""
    ok = [r for r in runs if r]
    if not ok:
        return None
    return {"ms": median_of(ok, "ms"), "cpu": median_of(ok, "cpu"), "mb": median_of(ok, "peak_kb") / 1024.0,
            "added_mb": max(median_of(ok, "added_kb"), 0) / 1024.0, "base_mb": median_of(ok, "base_kb") / 1024.0,
            "threads": max(r["threads"] for r in ok), "runs": len(ok)}


def ratio(peer, ours, key):
    if not peer or not ours or not ours[key] or peer[key] is None:
        return None
    return peer[key] / ours[key]


def cell(v, fmt="%.1f"):
    return "failed" if v is None else fmt % v


def short_name(path):
    return "/".join(path.split("/")[-2:])


def memory(side):
    return "failed" if not side else "%.1f (%.1f)" % (side["mb"], side["added_mb"])


def table(rows):
    """The Markdown table of the files: rows of (path, ours, peer, load)."""
    out = ["| file | ours ms | peer ms | peer / ours | our processor ms | peer processor ms | peer / ours "
           "processor | our peak MB (added) | peer peak MB (added) | load |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    for path, ours, peer, load in rows:
        o = ours or {}
        p = peer or {}
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            short_name(path), cell(o.get("ms")), cell(p.get("ms")), cell(ratio(peer, ours, "ms"), "%.2f"),
            cell(o.get("cpu")), cell(p.get("cpu")), cell(ratio(peer, ours, "cpu"), "%.2f"),
            memory(ours), memory(peer), load))
    return out


def verdict(rows):
    """The lines under the table: median ratios, the files where we are slower, memory."""
    def names(pred):
        return ", ".join("%s (%.2f)" % (short_name(p), v) for p, v in pred) or "none"

    wall = [(p, ratio(pe, o, "ms")) for p, o, pe, _ in rows if ratio(pe, o, "ms") is not None]
    cpu = [(p, ratio(pe, o, "cpu")) for p, o, pe, _ in rows if ratio(pe, o, "cpu") is not None]
    mem = [(p, o["mb"] / pe["mb"]) for p, o, pe, _ in rows if o and pe]
    added = [(p, o["added_mb"] / pe["added_mb"]) for p, o, pe, _ in rows if o and pe and pe["added_mb"] > 0]
    failed = [short_name(p) for p, o, pe, _ in rows if not o or not pe]
    lines = []
    if wall:
        lines.append("- In-process time, the peer's over ours: median %.2f, least %.2f, at least 3 on %d of %d files; "
                     "slower than the peer (below 1) on: %s." % (
                         statistics.median(v for _, v in wall), min(v for _, v in wall),
                         sum(v >= 3 for _, v in wall), len(wall), names((p, v) for p, v in wall if v < 1)))
    if cpu:
        lines.append("- Processor time, the peer's over ours: median %.2f, least %.2f, at least 3 on %d of %d files; "
                     "below 1 on: %s." % (
                         statistics.median(v for _, v in cpu), min(v for _, v in cpu),
                         sum(v >= 3 for _, v in cpu), len(cpu), names((p, v) for p, v in cpu if v < 1)))
    if mem:
        lines.append("- Peak memory, ours over the peer's: median %.2f; above the peer's on: %s." % (
            statistics.median(v for _, v in mem), names((p, v) for p, v in mem if v > 1)))
    if added:
        lines.append("- Memory the import adds to the peak, ours over the peer's: median %.2f; above the peer's on: %s."
                     % (statistics.median(v for _, v in added), names((p, v) for p, v in added if v > 1)))
    if failed:
        lines.append("- No figure (a side failed every round): %s." % ", ".join(failed))
    return lines


def replace_section(doc, section):
    """The doc with its section "## The figures" (up to the next "## " heading) replaced by the
    given text, or the text added at the end when the doc has no such section."""
    lines = doc.split("\n")
    try:
        start = lines.index(SECTION)
    except ValueError:
        return doc.rstrip("\n") + "\n\n" + section.rstrip("\n") + "\n"
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    tail = lines[end:]
    return "\n".join(lines[:start] + section.rstrip("\n").split("\n") + ([""] + tail if tail else [""]))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine_line():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"^model name\s*:\s*(.+)$", f.read(), re.M)
            model = m.group(1).strip() if m else model
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1))
            mem = ", %.0f GiB" % (kb / 1024.0 / 1024.0)
    except (OSError, AttributeError):
        pass
    peer = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "occt-draw"], capture_output=True,
                          text=True).stdout.strip() if shutil.which("dpkg-query") else ""
    return "%s, %d CPUs (%d this process may use)%s, Linux %s; the peer: Debian's occt-draw %s" % (
        model, os.cpu_count() or 0, len(os.sched_getaffinity(0)), mem, platform.release(), peer or "(version unknown)")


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


def run_child(cmd, timeout, env=None, cwd=None):
    """Runs one child; (its standard output, exit status, processor ms, wall ms from start to exit).
    A child past the time limit is killed (status None)."""
    with tempfile.TemporaryFile() as out:
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd)
        killer = threading.Timer(timeout, p.kill)
        killer.start()
        _, status, ru = os.wait4(p.pid, 0)
        wall = 1000.0 * (time.perf_counter() - t0)
        killer.cancel()
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    code = p.returncode if p.returncode >= 0 else None
    return text, code, 1000.0 * (ru.ru_utime + ru.ru_stime), wall


def ours_once(a, path, threads, cpus=None):
    """One cold import of ours; on `threads` cores, or with cpus (a list) on those CPUs alone, the
    pools counting the cores as the program does."""
    cmd = [a.bench, "--import-child=" + path, "--threads=%d" % (0 if cpus else threads)]
    if cpus:
        cmd = ["taskset", "-c", ",".join(str(c) for c in cpus)] + cmd
    text, code, _, _ = run_child(cmd, a.timeout)
    r = parse_ours(text)
    if r is None or code != 0:
        return None
    return r


def peer_once(a, path, env, tmp):
    read = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    script = os.path.join(tmp, "read.tcl")
    with open(script, "w") as f:
        f.write(PEER_SCRIPT.format(read=read, path=path, threads=a.threads))
    text, code, _, _ = run_child(shlex.split(a.draw) + ["-b", "-f", script], a.timeout, env=env, cwd=tmp)
    r = parse_peer(text)
    if r is None or code is None:
        return None
    return r


def batch_runs(a, small, tmp):
    """Wall ms and processor ms of whole batch runs of the small file, medians of three."""
    runs = []
    for _ in range(3):
        _, code, cpu, wall = run_child(
            [a.quorlin, "-console", "-i", small, "-o", os.path.join(tmp, "small.stl")], a.timeout, cwd=tmp)
        if code == 0:
            runs.append({"ms": wall, "cpu": cpu})
    if not runs:
        return None
    return {k: median_of(runs, k) for k in ("ms", "cpu")}


def corpus_files():
    corpus = os.path.normpath(os.path.join(ROOT, "..", "shared", "corpus"))
    files = []
    for sub in ("step", "iges"):
        d = os.path.join(corpus, sub)
        if os.path.isdir(d):
            files += [os.path.join(d, f) for f in os.listdir(d)
                      if f.lower().endswith((".stp", ".step", ".igs", ".iges"))]
    return sorted(os.path.realpath(f) for f in files)


def rotated(items, n):
    """The items, the first n of them moved to the end (round n of an alternation)."""
    n %= len(items)
    return items[n:] + items[:n]


def pool_table(pools, cores):
    """The Markdown table of the pool's gain: rows of (path, one thread, the pool); with its verdict."""
    out = ["| file | one thread ms | %d CPUs ms | speed-up | one thread processor ms | %d CPUs processor ms |"
           % (cores, cores), "|---|---|---|---|---|---|"]
    gains = []
    for path, one, pool in pools:
        gain = ratio(one, pool, "ms")
        if gain is not None:
            gains.append((path, gain))
        out.append("| %s | %s | %s | %s | %s | %s |" % (
            short_name(path), cell((one or {}).get("ms")), cell((pool or {}).get("ms")), cell(gain, "%.2f"),
            cell((one or {}).get("cpu")), cell((pool or {}).get("cpu"))))
    if gains:
        out += ["", "- The pool over one thread: median %.2f, least %.2f, at least 1.5 on %d of %d files." % (
            statistics.median(g for _, g in gains), min(g for _, g in gains), sum(g >= 1.5 for _, g in gains),
            len(gains))]
        largest = sorted(gains, key=lambda pg: -file_size(pg[0]))[:5]
        out.append("- The five largest files: %s." % ", ".join("%s %.2f" % (short_name(p), g) for p, g in largest))
    return out


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def wrap(paragraph, width=100):
    """A paragraph or a list item broken into lines of at most width characters (a longer word
    alone on its line), never inside a span in backticks; table rows and blank lines as they are."""
    if not paragraph or paragraph.startswith("|"):
        return paragraph
    spans = re.sub(r"`[^`]*`", lambda m: m.group(0).replace(" ", "\0"), paragraph)
    indent = "  " if paragraph.startswith("- ") else ""
    lines = textwrap.wrap(spans, width, subsequent_indent=indent, break_long_words=False, break_on_hyphens=False)
    return "\n".join(lines).replace("\0", " ")


def tree_version():
    """The commit the tree is at, with "-dirty" when it has changes; empty outside a git tree."""
    r = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty", "--abbrev=10"], capture_output=True,
                       text=True)
    return r.stdout.strip() if r.returncode == 0 else ""


def section_text(a, rows, batch, small, loads, command, pools=(), pool_cpus=()):
    t = "one thread" if a.threads == 1 else "%d threads" % a.threads
    ours_threads = max((o or {}).get("threads", 0) for _, o, _, _ in rows)
    peer_threads = max((p or {}).get("threads", 0) for _, _, p, _ in rows)
    out = [SECTION, "",
           "Made by `%s` on %s UTC%s. Machine: %s. Load average (1, 5, 15 minutes) %s before the run and %s "
           "after it; the table's last column is the 1-minute load at the start of each file." % (
               command, time.strftime("%d %B %Y %H:%M", time.gmtime(loads[0][1])),
               ", tree at " + tree_version() if tree_version() else "", machine_line(), loads[0][0], loads[1][0]),
           "",
           "Each import a fresh process, ours and the peer's alternated per file, %d rounds, medians; %s on both "
           "sides (the most threads any run of ours had at its end: %d, of the peer's: %d). Times in ms: the "
           "import (ours) or the read and transfer (the peer), measured inside the process; processor time of "
           "every thread of the process over the same span; peak MB: the high-water mark of the child's "
           "resident set (VmHWM), the whole process, and in brackets what the import added to the peak the "
           "process had before it (ours had %s MB then, the "
           "peer %s MB: its shell with its plug-ins loaded)." % (
               a.rounds, t, ours_threads, peer_threads,
               cell(median_of([o for _, o, _, _ in rows if o], "base_mb")),
               cell(median_of([p for _, _, p, _ in rows if p], "base_mb"))),
           ""]
    out += table(rows)
    out.append("")
    out += verdict(rows)
    out.append("")
    if pools:
        out += ["Our import on %d CPUs (`taskset -c %s`, the pools sized as the program sizes them there), in the "
                "same rounds as the table above (ours, the peer's and this one alternated), against ours on one "
                "thread: in-process times, medians; the most threads a run had at its end: %d." % (
                    a.pool, ",".join(str(c) for c in pool_cpus),
                    max((pool or {}).get("threads", 0) for _, _, pool in pools)), ""]
        out += pool_table(pools, a.pool)
        out.append("")
    if batch:
        out.append("Batch run of a 5 kB STEP file (`quorlin -console -i %s -o out.stl`, %d bytes, the whole process "
                   "from start to exit, median of 3): %.1f ms wall, %.1f ms processor; the goal is under 50 ms." % (
                       "../shared/corpus/" + short_name(small), os.path.getsize(small), batch["ms"], batch["cpu"]))
    else:
        out.append("Batch run of a 5 kB STEP file: no figure (the batch translator did not run to the end).")
    out.append("")
    return "\n".join(wrap(p) for p in out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*")
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench_import"))
    ap.add_argument("--quorlin", help="the batch translator (default: quorlin beside --bench)")
    ap.add_argument("--draw", default=os.environ.get("OCCT_DRAW", "occt-draw"))
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--pool", type=int, default=0,
                    help="also our import on this many CPUs (the first of the run's), the pools sized as the program "
                         "sizes them there, alternated with the others")
    ap.add_argument("--timeout", type=int, default=600)
    ap.add_argument("--doc", help="replace the figures section of this file (docs/performance.md)")
    a = ap.parse_args()
    a.threads = max(a.threads, 1)
    a.rounds = max(a.rounds, 1)
    a.bench = os.path.realpath(a.bench)
    a.quorlin = os.path.realpath(a.quorlin or os.path.join(os.path.dirname(a.bench), "quorlin"))
    files = [os.path.realpath(f) for f in a.files] or corpus_files()
    command = "tools/occt-import-bench.py" + "".join(
        " " + (os.path.relpath(x, ROOT) if os.path.isabs(x) else x)
        for x in sys.argv[1:] if not x.startswith("--bench"))
    loads = [(load_average(), time.time())]
    rows, pools = [], []
    pool_cpus = sorted(os.sched_getaffinity(0))[:a.pool]
    with tempfile.TemporaryDirectory(prefix="occt-import-bench-") as tmp:
        env = draw_env(tmp) if "OCCT_DRAW" not in os.environ else dict(os.environ)
        for path in files:
            load = load_average().split()[0]
            ours, peer, pool = [], [], []
            sides = [lambda: ours.append(ours_once(a, path, a.threads)),
                     lambda: peer.append(peer_once(a, path, env, tmp))]
            if a.pool:
                sides.append(lambda: pool.append(ours_once(a, path, a.pool, pool_cpus)))
            for rnd in range(a.rounds):
                for side in rotated(sides, rnd):
                    side()
            row = (path, summarize(ours), summarize(peer), load)
            rows.append(row)
            print("\n".join(table([row])[2:]), file=sys.stderr, flush=True)
            if a.pool:
                pools.append((path, row[1], summarize(pool)))
        small = os.path.normpath(os.path.join(ROOT, "..", "shared", "corpus", SMALL_STEP))
        batch = batch_runs(a, small, tmp) if os.path.isfile(small) and os.path.isfile(a.quorlin) else None
    loads.append((load_average(), time.time()))
    text = section_text(a, rows, batch, small, loads, command, pools, pool_cpus)
    print(text)
    if a.doc:
        with open(a.doc) as f:
            doc = f.read()
        with open(a.doc, "w") as f:
            f.write(replace_section(doc, text))
    return 0 if all(o and p for _, o, p, _ in rows) else 1


if __name__ == "__main__":
    sys.exit(main())

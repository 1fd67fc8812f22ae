#!/usr/bin/env python3
"""Reads the files of the given targets of a build folder with clang++ and -Werror, stopping before
code is made: a warning clang gives in them fails the check.

    tools/clang-syntax-check.py BUILD_DIR TARGET...

The compile commands come from BUILD_DIR/compile_commands.json (a unity batch is read as it is
compiled); the compiler is replaced by clang++ (QUORLIN_CLANG sets another). The sanitized tree is
built with clang and refuses a warning in the libraries it builds; the window (qr_window) is built
only in the g++ tree, and ctest -L tools reads it here. Without clang++ the check is skipped
(exit 77).
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SKIPPED = 77


def clang_command(command, clang):
    """The compile command with clang++ in place of the compiler, reading only."""
    args = shlex.split(command)
    out = [clang]
    i = 1
    while i < len(args):
        a = args[i]
        if a == "-o":
            i += 2
            continue
        if a == "-c":
            i += 1
            continue
        out.append(a)
        i += 1
    # The file is the last argument; -c was dropped, so add what stands for it.
    return out[:-1] + ["-fsyntax-only", "-Werror"] + out[-1:]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, targets = sys.argv[1], sys.argv[2:]
    clang = os.environ.get("QUORLIN_CLANG", "clang++")
    if not shutil.which(clang):
        print(f"clang-syntax-check: no {clang}: skipped")
        return SKIPPED
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    marks = [f"CMakeFiles/{t}.dir/" for t in targets]
    chosen = [e for e in entries if any(m in e["command"] for m in marks)]
    if not chosen:
        print(f"clang-syntax-check: no compile command of {' '.join(targets)} in {build}", file=sys.stderr)
        return 1

    def run(entry):
        cmd = clang_command(entry["command"], clang)
        r = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True, errors="replace")
        return entry["file"], r.returncode, r.stderr

    jobs = int(os.environ.get("QUORLIN_JOBS", "0")) or min(2, os.cpu_count() or 1)
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, rc, err in pool.map(run, chosen):
            if rc != 0:
                failed += 1
                print(f"clang-syntax-check: {path}:\n{err}")
    print(f"clang-syntax-check: {len(chosen)} files of {' '.join(targets)}, {failed} with warnings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

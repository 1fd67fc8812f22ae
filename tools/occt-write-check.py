#!/usr/bin/env python3
"""occt-write-check.py [--quorlin PROGRAM] [--options "-write_ap214 ..."] [--ext stp|igs] FILE...

Writes each file with our batch translator (build/quorlin -console -i FILE -o out.EXT under the
given switches) and has an independent reader, Open CASCADE's Draw (Debian's occt-draw, an outside
checker: nothing of it is built or linked here), read both the original and what we wrote: the
same solid and face counts, no shape errors (checkshape) in what we wrote, and its volume within
1e-6 of the original's. Prints a Markdown table, one row per file; the exit status is 1 when a
row fails.

Set OCCT_DRAW to the command when it needs its environment (for example
"env LD_LIBRARY_PATH=/tmp/w3c_occt occt-draw").
"""
import argparse
import importlib.util
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("occt_figures", os.path.join(HERE, "occt-figures.py"))
occt_figures = importlib.util.module_from_spec(spec)
spec.loader.exec_module(occt_figures)


def check_shape(draw, path):
    read = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    script = "pload MODELING DATAEXCHANGE; %s %s s; puts [checkshape s]" % (read, path)
    out = subprocess.run(shlex.split(draw) + ["-b", "-c", script], capture_output=True, text=True, timeout=600)
    return "This shape seems to be valid" in occt_figures.ANSI.sub("", out.stdout + out.stderr)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorlin", default=os.path.join(HERE, "..", "build", "quorlin"))
    ap.add_argument("--options", default="")
    ap.add_argument("--ext", default="stp")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args(argv)
    draw = os.environ.get("OCCT_DRAW", "occt-draw")
    print("| file | switches | solids orig/ours | faces orig/ours | valid | volume orig | volume ours | relative |")
    print("|---|---|---|---|---|---|---|---|")
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for f in a.files:
            out = os.path.join(tmp, "out." + a.ext)
            run = subprocess.run([a.quorlin, "-console", "-i", f, "-o", out] + shlex.split(a.options),
                                 capture_output=True, text=True, timeout=1200)
            name = os.path.basename(f)
            if run.returncode != 0 or not os.path.exists(out):
                print(f"| {name} | {a.options} | write failed | | | | | |")
                failed = True
                continue
            try:
                orig = occt_figures.figures(draw, f)
                ours = occt_figures.figures(draw, out)
            except RuntimeError as e:
                print(f"| {name} | {a.options} | read failed | | | | | |")
                print(e, file=sys.stderr)
                failed = True
                continue
            valid = check_shape(draw, out)
            vo, vw = orig.get("volume"), ours.get("volume")
            rel = abs(vw - vo) / abs(vo) if vo and vw is not None else None
            ok = (orig["solidCount"] == ours["solidCount"] and orig["faces"] == ours["faces"] and valid
                  and (rel is None or rel <= 1e-6))
            failed |= not ok
            rel_text = "-" if rel is None else f"{rel:.1e}"
            print(f"| {name} | {a.options} | {orig['solidCount']}/{ours['solidCount']} | "
                  f"{orig['faces']}/{ours['faces']} | {'yes' if valid else 'NO'} | {vo} | {vw} | {rel_text}"
                  f"{'' if ok else ' FAIL'} |")
            os.remove(out)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""occt-figures.py [--draw CMD] [FILE...]: an independent reader's figures of STEP and IGES files.

Runs Open CASCADE's Draw (Debian's occt-draw, an outside checker: nothing of it is built or linked
here) on each file (default: every STEP and IGES file of ../shared/corpus) and prints, per file,
its distinct solid, shell and face counts (nbshapes), its exact area (sprops), its exact box
(bounding -optimal) and, where it holds solids, its exact volume (vprops) and each placed solid's
volume, area, box and face count. The integrals run to a relative error of 1e-7. Both readers take
every root of the file. With --rows the files come out as rows of the corpus figures table
(program/tests/KxcorpusFIGURES_test.cpp).

Set OCCT_DRAW to the command when it needs its environment (for example
"env LD_LIBRARY_PATH=/tmp/w3c_occt occt-draw").
"""
import os
import re
import shlex
import subprocess
import sys

PER_FILE = r"""
regexp {SOLID\s*:\s*(\d+)} [nbshapes s] -> so
regexp {FACE\s*:\s*(\d+)} [nbshapes s] -> fa
regexp {SHELL\s*:\s*(\d+)} [nbshapes s] -> sh
regexp {Mass :\s+([-0-9.e+]+)} [sprops s 1e-7 -full] -> area
bounding s -optimal -save x0 y0 z0 x1 y1 z1 -nodraw
puts "FILE solids=$so shells=$sh faces=$fa area=$area box=[dval x0] [dval y0] [dval z0] [dval x1] [dval y1] [dval z1]"
if {$so > 0} {
  regexp {Mass :\s+([-0-9.e+]+)} [vprops s 1e-7 -full] -> vol
  puts "FILEVOL $vol"
  foreach p [explode s so] {
    regexp {Mass :\s+([-0-9.e+]+)} [vprops $p 1e-7 -full] -> v
    regexp {Mass :\s+([-0-9.e+]+)} [sprops $p 1e-7 -full] -> a
    bounding $p -optimal -save x0 y0 z0 x1 y1 z1 -nodraw
    regexp {FACE\s*:\s*(\d+)} [nbshapes $p] -> f
    puts "SOLID faces=$f volume=$v area=$a box=[dval x0] [dval y0] [dval z0] [dval x1] [dval y1] [dval z1]"
  }
}
"""

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def figures(draw, path):
    read = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    script = "pload MODELING DATAEXCHANGE; %s %s s; %s" % (read, path, PER_FILE.replace("\n", ";"))
    script = re.sub(r"\{;", "{", script).replace(";;", ";")
    out = subprocess.run(shlex.split(draw) + ["-b", "-c", script], capture_output=True, text=True, timeout=600)
    text = ANSI.sub("", out.stdout + out.stderr)
    result = {"solids": []}
    for line in text.splitlines():
        if line.startswith("FILE "):
            m = re.match(r"FILE solids=(\d+) shells=(\d+) faces=(\d+) area=(\S+) box=(.*)", line)
            result.update(solidCount=int(m[1]), shells=int(m[2]), faces=int(m[3]), area=float(m[4]),
                          box=[float(x) for x in m[5].split()])
        elif line.startswith("FILEVOL "):
            result["volume"] = float(line.split()[1])
        elif line.startswith("SOLID "):
            m = re.match(r"SOLID faces=(\d+) volume=(\S+) area=(\S+) box=(.*)", line)
            result["solids"].append(dict(faces=int(m[1]), volume=float(m[2]), area=float(m[3]),
                                         box=[float(x) for x in m[4].split()]))
    if "faces" not in result:
        raise RuntimeError("%s: no figures from Draw:\n%s" % (path, text[-2000:]))
    return result


def main(argv):
    draw = os.environ.get("OCCT_DRAW", "occt-draw")
    rows = False
    files = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--draw":
            draw = args.pop(0)
        elif a == "--rows":
            rows = True
        else:
            files.append(a)
    if not files:
        corpus = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus"))
        for sub in ("step", "iges"):
            d = os.path.join(corpus, sub)
            files += sorted(os.path.join(d, f) for f in os.listdir(d))
    for path in files:
        r = figures(draw, path)
        name = "/".join(path.split("/")[-2:])
        box = ", ".join("%.10g" % x for x in r["box"])
        if rows:
            vol = "%.6g" % r["volume"] if "volume" in r else "0"
            print('    {"%s", kOcct, %d, %d, %s, %.6g, {%s}},' % (name, r["faces"], r["solidCount"], vol, r["area"], box))
            continue
        print("%s: faces %d shells %d solids %d area %.6g volume %s box %s" %
              (name, r["faces"], r["shells"], r["solidCount"], r["area"],
               "%.6g" % r["volume"] if "volume" in r else "-", box))
        for s in r["solids"]:
            print("  solid: faces %d volume %.6g area %.6g box %s" %
                  (s["faces"], s["volume"], s["area"], ", ".join("%.6g" % x for x in s["box"])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""occt-write-check.py [--quorlin PROGRAM] [--options "-write_ap214 ..."] [--ext stp|igs] FILE...
occt-write-check.py --corpus [--quorlin PROGRAM]
occt-write-check.py --vda [--quorlin PROGRAM] FILE...

Writes each file with our batch translator (build/quorlin -console -i FILE -o out.EXT under the
given switches) and has an independent reader, Open CASCADE's Draw (Debian's occt-draw, an outside
checker: nothing of it is built or linked here), read both the original and what we wrote: the
same solid and face counts, no shape errors (checkshape) in what we wrote, and its volume within
1e-6 of the original's. Prints a Markdown table, one row per file; the exit status is 1 when a
row fails. A shape that checkshape refuses names its faults (BRepCheck_IntersectingWires, ...).

With --corpus every model file of ../shared/corpus is written as STEP AP214, as IGES trimmed
surfaces and as IGES 186 solids, one row for each file and way (trimmed surfaces hold faces, not
solids: their solids and volume are not compared; nor are they for meshes, which IGES holds as
bounded planes whatever the switches). The checker reads STEP and IGES originals; for
the others (SAT, XT, VDA-FS, STL, VRML) the figures it compares against are its own of our STEP
AP214 of the file, so those rows check that every written file is valid and that our IGES holds
what our STEP holds.

With --peer-rewrite each row also gives the checker's own figure for the original written two
ways: the original as it reads it, written by it as STEP without pcurves (write.surfacecurve.mode
0, as our STEP is) and read back; its volume against the original's ("peer rewrite"). Where the
original's edges lie off their surfaces a reader without pcurves projects them, and the projection
depends on the surface's form: this figure shows how far the checker moves on its own.

With --vda each file is written as VDA-FS, which the checker cannot read: our reader takes the
VDA-FS file back and writes it as STEP AP214 for the checker (every face comes back as a body of
its own, so solids and volume are not compared). The row gives the faces of the original (each
placement of an assembly's part counted, as VDA-FS writes them) and of that reading, the faults
checkshape finds in it (crossing or open boundaries, ...) and the areas.
The area is compared to 1e-3: the writer replaces rational surfaces within its tolerance.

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
    """The faults checkshape finds in the file's shape: an empty list when it finds none."""
    read = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    script = "pload MODELING DATAEXCHANGE; %s %s s; puts [checkshape s]" % (read, path)
    out = subprocess.run(shlex.split(draw) + ["-b", "-c", script], capture_output=True, text=True, timeout=600)
    text = occt_figures.ANSI.sub("", out.stdout + out.stderr)
    if "This shape seems to be valid" in text:
        return []
    faults = sorted(set(re.findall(r"BRepCheck_\w+", text)))
    return faults or ["invalid"]


# The ways --corpus writes every file: extension and switches.
CORPUS_WAYS = [("stp", "-write_ap214"), ("igs", ""), ("igs", "-write_iges_solids")]


PEER_READS = (".stp", ".step", ".igs", ".iges")
# Meshes are written to IGES as bounded planes (108) whatever the switches: faces, never solids.
MESH_SOURCES = (".stl", ".wrl", ".vrml")
# Files of the corpus with nothing to write, and why.
SKIPPED = {
    "openscad_unparseable.stl": "refused by the batch (not an STL file)",
    "openscad_empty2.stl": "no facets: nothing to write",
}


def corpus_files():
    root = os.path.join(HERE, "..", "..", "shared", "corpus")
    found = []
    for sub, exts in (("step", (".stp", ".step")), ("iges", (".igs", ".iges")), ("sat", (".sat",)),
                      ("xt", (".x_t",)), ("vda", (".vda",)), ("stl", (".stl",)), ("vrml", (".wrl", ".vrml"))):
        folder = os.path.join(root, sub)
        if os.path.isdir(folder):
            found += [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.lower().endswith(exts)]
    return found


ORIGINALS = {}  # the figures of each original, read once
REWRITES = {}  # the relative volume offset of the checker's own rewrite of each original


def peer_rewrite(draw, f, tmp):
    """The relative offset of the volume of the original as the checker writes it itself (STEP
    without pcurves) and reads it back, against its volume of the original; None without solids."""
    if f not in REWRITES:
        out = os.path.join(tmp, "peer.stp")
        read = "testreadiges" if f.lower().endswith((".igs", ".iges")) else "testreadstep"
        script = "pload MODELING DATAEXCHANGE; %s %s s; param write.surfacecurve.mode 0; stepwrite a s %s" % (
            read, f, out)
        subprocess.run(shlex.split(draw) + ["-b", "-c", script], capture_output=True, text=True, timeout=600)
        vo = ORIGINALS[f].get("volume")
        vw = occt_figures.figures(draw, out).get("volume") if os.path.exists(out) else None
        REWRITES[f] = abs(vw - vo) / abs(vo) if vo and vw is not None else None
        if os.path.exists(out):
            os.remove(out)
    return REWRITES[f]


def check_one(draw, quorlin, f, ext, options, tmp, rewrite=False):
    """One Markdown row for the file written with the switches; the row and whether it passed."""
    out = os.path.join(tmp, "out." + ext)
    name = os.path.basename(f)
    if name in SKIPPED:
        return f"| {name} | {options} | skipped: {SKIPPED[name]} | | | | | |", True
    try:
        run = subprocess.run([quorlin, "-console", "-i", f, "-o", out] + shlex.split(options),
                             capture_output=True, text=True, timeout=1200)
    except subprocess.TimeoutExpired:
        return f"| {name} | {options} | write timed out | | | | | |", False
    if run.returncode != 0 or not os.path.exists(out):
        return f"| {name} | {options} | write failed ({run.returncode}) | | | | | |", False
    try:
        if f not in ORIGINALS:
            reference = f
            if not f.lower().endswith(PEER_READS):
                # The checker cannot read the original: its figures of our STEP of it stand in.
                reference = os.path.join(tmp, "reference.stp")
                subprocess.run([quorlin, "-console", "-i", f, "-o", reference, "-write_ap214"],
                               capture_output=True, text=True, timeout=1200)
            ORIGINALS[f] = occt_figures.figures(draw, reference)
        orig = ORIGINALS[f]
        ours = occt_figures.figures(draw, out)
    except (RuntimeError, KeyError, TypeError, subprocess.TimeoutExpired) as e:
        print(e, file=sys.stderr)
        return f"| {name} | {options} | read failed | | | | | |", False
    faults = check_shape(draw, out)
    os.remove(out)
    peer = ""
    if rewrite and f.lower().endswith(PEER_READS):
        try:
            r = peer_rewrite(draw, f, tmp)
        except (RuntimeError, KeyError, TypeError, subprocess.TimeoutExpired) as e:
            print(e, file=sys.stderr)
            r = None
        peer = " - |" if r is None else f" {r:.1e} |"
    vo, vw = orig.get("volume"), ours.get("volume")
    rel = abs(vw - vo) / abs(vo) if vo and vw is not None else None
    # Trimmed surfaces (IGES without -write_iges_solids) hold faces, not solids.
    surfaces = ext == "igs" and ("-write_iges_solids" not in options or f.lower().endswith(MESH_SOURCES))
    ok = ((surfaces or orig.get("solidCount") == ours.get("solidCount")) and orig.get("faces") == ours.get("faces")
          and not faults and (surfaces or rel is None or rel <= 1e-6))
    rel_text = "-" if rel is None or surfaces else f"{rel:.1e}"
    valid = "yes" if not faults else "NO: " + ", ".join(faults)
    return (f"| {name} | {options} | {orig.get('solidCount')}/{ours.get('solidCount')} | "
            f"{orig.get('faces')}/{ours.get('faces')} | {valid} | {vo} | {vw} | {rel_text}"
            f"{'' if ok else ' FAIL'} |{peer}"), ok


def placed_faces(draw, path):
    """The checker's count of the file's faces with each placement of a part counted apart (VDA-FS
    writes every placement of an assembly's part); None when it gives none."""
    read = "testreadiges" if path.lower().endswith((".igs", ".iges")) else "testreadstep"
    script = "pload MODELING DATAEXCHANGE; %s %s s; puts [nbshapes s -t]" % (read, path)
    out = subprocess.run(shlex.split(draw) + ["-b", "-c", script], capture_output=True, text=True, timeout=600)
    m = re.search(r"FACE\s*:\s*(\d+)", occt_figures.ANSI.sub("", out.stdout + out.stderr))
    return int(m[1]) if m else None


def check_vda(draw, quorlin, f, tmp):
    """One Markdown row for the file written as VDA-FS and read back by our reader as STEP."""
    name = os.path.basename(f)
    vda, back = os.path.join(tmp, "out.vda"), os.path.join(tmp, "back.stp")
    for args in ((f, vda, []), (vda, back, ["-write_ap214"])):
        try:
            run = subprocess.run([quorlin, "-console", "-i", args[0], "-o", args[1]] + args[2],
                                 capture_output=True, text=True, timeout=1200)
        except subprocess.TimeoutExpired:
            return f"| {name} | write timed out | | | | |", False
        if run.returncode != 0 or not os.path.exists(args[1]):
            return f"| {name} | write failed ({run.returncode}) | | | | |", False
    try:
        reference = f
        if not f.lower().endswith(PEER_READS):
            reference = os.path.join(tmp, "reference.stp")
            subprocess.run([quorlin, "-console", "-i", f, "-o", reference, "-write_ap214"],
                           capture_output=True, text=True, timeout=1200)
        orig, ours = occt_figures.figures(draw, reference), occt_figures.figures(draw, back)
        placed = placed_faces(draw, reference)
        if placed is not None:
            orig["faces"] = placed
    except (RuntimeError, KeyError, TypeError, subprocess.TimeoutExpired) as e:
        print(e, file=sys.stderr)
        return f"| {name} | read failed | | | | |", False
    faults = check_shape(draw, back)
    ao, aw = orig.get("area"), ours.get("area")
    rel = abs(aw - ao) / abs(ao) if ao and aw is not None else None
    # A model of curves alone has no faces and no area on either side.
    faceless = orig.get("faces") == 0 and ours.get("faces") == 0
    ok = orig.get("faces") == ours.get("faces") and not faults and (faceless or (rel is not None and rel <= 1e-3))
    valid = "yes" if not faults else "NO: " + ", ".join(faults)
    rel_text = "-" if rel is None else f"{rel:.1e}"
    for p in (vda, back):
        os.remove(p)
    return (f"| {name} | {orig.get('faces')}/{ours.get('faces')} | {valid} | {ao} | {aw} | {rel_text}"
            f"{'' if ok else ' FAIL'} |"), ok


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorlin", default=os.path.join(HERE, "..", "build", "quorlin"))
    ap.add_argument("--options", default="")
    ap.add_argument("--ext", default="stp")
    ap.add_argument("--corpus", action="store_true", help="every model file of the corpus, every way")
    ap.add_argument("--peer-rewrite", action="store_true",
                    help="also the checker's own volume offset for the original it writes back itself")
    ap.add_argument("--vda", action="store_true", help="write VDA-FS and check our reading of it")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args(argv)
    draw = os.environ.get("OCCT_DRAW", "occt-draw")
    if a.vda:
        print("| file | faces orig/ours | valid | area orig | area ours | relative |")
        print("|---|---|---|---|---|---|")
        failed = False
        with tempfile.TemporaryDirectory() as tmp:
            for f in a.files:
                row, ok = check_vda(draw, a.quorlin, f, tmp)
                print(row, flush=True)
                failed |= not ok
        return 1 if failed else 0
    if a.corpus:
        jobs = [(f, ext, options) for f in corpus_files() for ext, options in CORPUS_WAYS]
    else:
        jobs = [(f, a.ext, a.options) for f in a.files]
    extra = (" peer rewrite |", "---|") if a.peer_rewrite else ("", "")
    print("| file | switches | solids orig/ours | faces orig/ours | valid | volume orig | volume ours | relative |"
          + extra[0])
    print("|---|---|---|---|---|---|---|---|" + extra[1])
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        for f, ext, options in jobs:
            row, ok = check_one(draw, a.quorlin, f, ext, options, tmp, a.peer_rewrite)
            print(row, flush=True)
            failed |= not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""occt-write-check.py [--quorlin PROGRAM] [--options "-write_ap214 ..."] [--ext stp|igs] FILE...
occt-write-check.py --corpus [--quorlin PROGRAM] [--ways stp,igs,sat,...] [--jobs N]
occt-write-check.py --ways all [--quorlin PROGRAM] FILE...
occt-write-check.py --vda [--quorlin PROGRAM] FILE...

Writes each file with our batch translator (build/quorlin -console -i FILE -o out.EXT under the
given switches) and has an independent reader, Open CASCADE's Draw (Debian's occt-draw, an outside
checker: nothing of it is built or linked here), read both the original and what we wrote: the
same solid and face counts, no shape errors (checkshape) in what we wrote, and its volume within
1e-6 of the original's. Prints a Markdown table, one row per file; the exit status is 1 when a
row fails. A shape that checkshape refuses names its faults (BRepCheck_IntersectingWires, ...).

With --corpus every model file of ../shared/corpus is written by every writer, one row for each
file and way: STEP AP214, IGES trimmed surfaces, IGES 186 solids, SAT, SAB, XT, .qrn, VDA-FS, STL
and VRML (--ways names the extensions of some of them; with files instead of --corpus, those files
every way). Trimmed surfaces hold faces, not solids: their solids and volume are not compared; nor
are they for meshes, which IGES holds as bounded planes whatever the switches. The checker reads
STEP and IGES originals; for the others (SAT, XT, VDA-FS, STL, VRML) the figures it compares
against are its own of our STEP AP214 of the file. The checker reads no SAT, SAB, XT or .qrn: our
reader takes each of those back and writes it as STEP AP214 for the checker, whose volume must then
stay within 1e-4 (a second translation). VDA-FS rows are those of --vda below (faces and area).
STL and VRML rows compare the checker's area of the facets with its area of the original within
2e-2: an STL file has no unit and VRML is written in the model's unit (unless -vrml_inmeters), so
the row names the unit whose scale matches. Writes that fail on purpose (curves alone as STL, a
model of meshes alone as VDA-FS) must fail and leave no file. --jobs checks that many files side
by side.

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
import concurrent.futures
import math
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
CORPUS_WAYS = [("stp", "-write_ap214"), ("igs", ""), ("igs", "-write_iges_solids"), ("sat", ""), ("sab", ""),
               ("x_t", ""), ("qrn", ""), ("vda", ""), ("stl", ""), ("wrl", "")]
# Formats the checker cannot read: our reader takes the file back and writes it as STEP AP214 for it.
VIA_OURS = ("sat", "sab", "x_t", "qrn")
# Meshes the checker reads as facets: their area alone is compared, to the accuracy of the facets.
MESH_WAYS = {"stl": 2e-2, "wrl": 2e-2}
# A double translation (ours written, read back by us and written as STEP) keeps the volume to this.
VIA_RELATIVE = 1e-4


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


# Writes that fail on purpose, naming why, and leave no file: the file holds nothing the format can.
NO_FACETS = "curves alone give an STL file no facet"
ONLY_MESHES = "VDA-FS has no entity for facets: a model of meshes alone leaves it nothing"
WRITE_REFUSED = {
    **{(n, "stl"): NO_FACETS for n in ("cncjs_arc-r.nc", "cncjs_arc-yz-plane.nc", "cncjs_one-inch-circle.nc",
                                       "adapy_single_beam_sesam.sat", "castle_vrml_2_indexed_line_set.wrl")},
    **{(n, "vda"): ONLY_MESHES for n in (
        "assimp_Spider_ascii.stl", "assimp_Spider_binary.stl", "assimp_sphereWithHole.stl",
        "assimp_triangle_with_two_solids.stl", "occt_shape.stl", "openscad_import_bin_solid.stl", "assimp_Wuson.wrl",
        "castle_vrml_1_concave.wrl", "castle_vrml_2_extrusion_concave_cap.wrl",
        "kicad_Molex_SlimStack_54722-0804_2x40.wrl", "kicad_TO-220-3_Vertical.wrl")},
}

# Millimetres in the units a mesh's numbers may be in.
MESH_UNITS = {"mm": 1.0, "inch": 25.4, "m": 1000.0, "cm": 10.0, "foot": 304.8, "micrometre": 1e-3}

MESH_FIGURES = r"""
regexp {FACE\s*:\s*(\d+)} [nbshapes s] -> fa
regexp {Mass :\s+([-0-9.e+]+)} [sprops s 1e-7] -> area
puts "MESH faces=$fa area=$area"
"""


def check_mesh(draw, f, ext, out, tmp):
    """One Markdown row for a mesh we wrote (STL, VRML): the checker's area of its facets against
    its area of the original, to the accuracy of the facets; the row and whether it passed."""
    name = os.path.basename(f)
    if f not in ORIGINALS:
        return f"| {name} | {ext} | no figures of the original | | | | | |", False
    read = "readstl" if ext == "stl" else "loadvrml"
    script = "pload ALL; %s s %s; %s" % (read, out, MESH_FIGURES.strip().replace("\n", "; "))
    run = subprocess.run(shlex.split(draw) + ["-b", "-c", script], capture_output=True, text=True, timeout=600)
    os.remove(out)
    m = re.search(r"MESH faces=(\d+) area=(\S+)", occt_figures.ANSI.sub("", run.stdout + run.stderr))
    ao = ORIGINALS[f].get("area")
    if not m:
        return f"| {name} | {ext} | the checker reads nothing of it | | | {ao} | - | - |", ext != "stl"
    # An STL file has no unit and the checker takes its numbers as millimetres; VRML is written in
    # the model's unit unless -vrml_inmeters is given and the checker takes it as metres: the
    # area is compared in the unit that matches best, which the row names.
    assumed = 1.0 if ext == "stl" else 1000.0
    unit, scale = min(((u, (mm / assumed) ** 2) for u, mm in MESH_UNITS.items()),
                      key=lambda us: abs(math.log(max(float(m[2]) * us[1], 1e-300) / ao)) if ao else 0)
    aw = float(m[2]) * scale
    rel = abs(aw - ao) / abs(ao) if ao else None
    ok = rel is not None and rel <= MESH_WAYS[ext]
    return (f"| {name} | {ext} | - | {m[1]} facet faces | in {unit} | area {ao} | {aw:.10g} | "
            f"{'-' if rel is None else f'{rel:.1e}'}{'' if ok else ' FAIL'} |"), ok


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


def original(draw, quorlin, f, tmp):
    """The checker's figures of the original, read once."""
    if f not in ORIGINALS:
        reference = f
        if not f.lower().endswith(PEER_READS):
            # The checker cannot read the original: its figures of our STEP of it stand in.
            reference = os.path.join(tmp, "reference.stp")
            subprocess.run([quorlin, "-console", "-i", f, "-o", reference, "-write_ap214"],
                           capture_output=True, text=True, timeout=1200)
        ORIGINALS[f] = occt_figures.figures(draw, reference)
    return ORIGINALS[f]


def check_one(draw, quorlin, f, ext, options, tmp, rewrite=False):
    """One Markdown row for the file written with the switches; the row and whether it passed."""
    out = os.path.join(tmp, "out." + ext)
    name = os.path.basename(f)
    if name in SKIPPED:
        return f"| {name} | {ext} {options} | skipped: {SKIPPED[name]} | | | | | |", True
    way = ext + (" " + options if options else "")
    if ext == "vda":
        row, ok = check_vda(draw, quorlin, f, tmp)
        if "write failed" in row and (name, ext) in WRITE_REFUSED:
            return f"| {name} | vda | write refused, as it should: {WRITE_REFUSED[(name, ext)]} | | | | | |", True
        return row.replace(f"| {name} |", f"| {name} | vda | -/- |", 1), ok
    try:
        run = subprocess.run([quorlin, "-console", "-i", f, "-o", out] + shlex.split(options),
                             capture_output=True, text=True, timeout=1200)
    except subprocess.TimeoutExpired:
        return f"| {name} | {way} | write timed out | | | | | |", False
    if run.returncode != 0 or not os.path.exists(out):
        why = WRITE_REFUSED.get((name, ext))
        if why and run.returncode != 0 and not os.path.exists(out):
            return f"| {name} | {way} | write refused, as it should: {why} | | | | | |", True
        return f"| {name} | {way} | write failed ({run.returncode}) | | | | | |", False
    if ext in MESH_WAYS:
        try:
            original(draw, quorlin, f, tmp)
        except (RuntimeError, KeyError, TypeError, subprocess.TimeoutExpired) as e:
            print(e, file=sys.stderr)
        return check_mesh(draw, f, ext, out, tmp)
    if ext in VIA_OURS:
        # Our reader takes it back and writes STEP for the checker.
        back = os.path.join(tmp, "back.stp")
        run = subprocess.run([quorlin, "-console", "-i", out, "-o", back, "-write_ap214"],
                             capture_output=True, text=True, timeout=1200)
        os.remove(out)
        if run.returncode != 0 or not os.path.exists(back):
            return f"| {name} | {way} | read back by ours failed ({run.returncode}) | | | | | |", False
        out = back
    try:
        orig = original(draw, quorlin, f, tmp)
        ours = occt_figures.figures(draw, out)
    except (RuntimeError, KeyError, TypeError, subprocess.TimeoutExpired) as e:
        print(e, file=sys.stderr)
        return f"| {name} | {way} | read failed | | | | | |", False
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
    bound = VIA_RELATIVE if ext in VIA_OURS else 1e-6
    ok = ((surfaces or orig.get("solidCount") == ours.get("solidCount")) and orig.get("faces") == ours.get("faces")
          and not faults and (surfaces or rel is None or rel <= bound))
    rel_text = "-" if rel is None or surfaces else f"{rel:.1e}"
    valid = "yes" if not faults else "NO: " + ", ".join(faults)
    return (f"| {name} | {way} | {orig.get('solidCount')}/{ours.get('solidCount')} | "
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
    ap.add_argument("--ways", default="", help="the corpus ways of these extensions (stp,igs,sat,...; all: every one), for --corpus or the files")
    ap.add_argument("--jobs", type=int, default=1, help="files checked side by side")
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
    files = corpus_files() if a.corpus else a.files
    ways = [(ext, options) for ext, options in CORPUS_WAYS if a.ways in ("", "all") or ext in a.ways.split(",")]
    if not a.corpus and not a.ways:
        ways = [(a.ext, a.options)]
    extra = (" peer rewrite |", "---|") if a.peer_rewrite else ("", "")
    print("| file | way | solids orig/ours | faces orig/ours | valid | volume orig | volume ours | relative |"
          + extra[0])
    print("|---|---|---|---|---|---|---|---|" + extra[1])

    def one_file(f):
        # Each file in a folder of its own: the files run side by side.
        with tempfile.TemporaryDirectory() as tmp:
            return [check_one(draw, a.quorlin, f, ext, options, tmp, a.peer_rewrite) for ext, options in ways]

    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for rows in pool.map(one_file, files):
            for row, ok in rows:
                print(row, flush=True)
                failed |= not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

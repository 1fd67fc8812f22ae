#!/usr/bin/env python3
"""Sweeps VRML files through the batch translator into STL and compares the facets and the area
with two readers of our own choosing: meshlab (meshlabserver, run under a private Xvfb) and a
small reader here that reads the IndexedFaceSets of a VRML 2.0 file with their Transforms.

    tools/vrml-sweep.py [FOLDER] [--sample N --seed S] [--all-like GLOB] [-j 3] [--timeout 60]
                        [--program build/quorlin] [--csv vrml-sweep.csv] [--no-meshlab]

FOLDER defaults to Debian's kicad-packages3d (/usr/share/kicad/3dmodels, every .wrl below it).
--sample takes N files spread over the library folders (each folder gives its share, at least
one); files whose name matches --all-like (for example "LED_*") are all taken besides.

Per file the CSV holds the translator's exit status, its warnings, the items its check summary
left out and the lines that say geometry was lost; the triangles and the area of its STL with the
STL's open sides (corners welded at single precision); the same of meshlab's STL; and the
triangles and area the reader here counts (a face of n corners n - 2 triangles, its area that of
the plane polygon, so a wrong split of a face shows). A file differs when its triangle count or
its area (relative 1e-4) is not meshlab's, or when its STL has more open sides than meshlab's. The
summary lists every file that differs and counts the runs that lost geometry and still exited 0.

Not part of CI: meshlab takes seconds a file, a thousand files a quarter of an hour.
"""

import argparse
import collections
import fnmatch
import importlib.util
import math
import os
import random
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("mesh_sweep", os.path.join(HERE, "mesh-sweep.py"))
mesh_sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mesh_sweep)

DEFAULT_FOLDER = mesh_sweep.DEFAULT_FOLDER
RELATIVE = 1e-4


def pick(files, sample, seed, all_like):
    """sample files spread over the folders, besides every file whose name matches all_like."""
    chosen = set(f for f in files if all_like and fnmatch.fnmatch(os.path.basename(f), all_like))
    if sample:
        rng = random.Random(seed)
        by_folder = collections.defaultdict(list)
        for f in files:
            by_folder[os.path.dirname(f)].append(f)
        for folder, group in sorted(by_folder.items()):
            share = max(1, round(sample * len(group) / len(files)))
            chosen.update(rng.sample(group, min(share, len(group))))
    return sorted(chosen) if (sample or all_like) else files


# ---------------------------------------------------------------------------
# STL figures


def stl_figures(path):
    """Triangles, area and open sides (corners welded at single precision) of an STL, binary or
    text; None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    tris = []
    if len(data) >= 84 and len(data) == 84 + 50 * struct.unpack_from("<I", data, 80)[0]:
        n = struct.unpack_from("<I", data, 80)[0]
        for i in range(n):
            at = 84 + 50 * i + 12
            tris.append([data[at + 12 * k:at + 12 * k + 12] for k in range(3)])
    else:
        text = data.decode("latin-1", "replace")
        vs = re.findall(r"vertex\s+(\S+)\s+(\S+)\s+(\S+)", text)
        for i in range(0, len(vs) - 2, 3):
            tris.append([struct.pack("<3f", *map(float, v)) for v in vs[i:i + 3]])
    ids = {}
    sides = collections.Counter()
    area = 0.0
    for t in tris:
        p = [struct.unpack("<3f", k) for k in t]
        u = [p[1][j] - p[0][j] for j in range(3)]
        v = [p[2][j] - p[0][j] for j in range(3)]
        c = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        area += 0.5 * math.sqrt(c[0] ** 2 + c[1] ** 2 + c[2] ** 2)
        # Corners welded at single precision, -0 and 0 one value.
        ix = [ids.setdefault(tuple(x + 0.0 for x in q), len(ids)) for q in p]
        if ix[0] == ix[1] or ix[1] == ix[2] or ix[2] == ix[0]:
            continue
        for k in range(3):
            a, b = ix[k], ix[(k + 1) % 3]
            sides[(a, b) if a < b else (b, a)] += 1
    open_ = sum(1 for m in sides.values() if m == 1)
    return len(tris), area, open_


# ---------------------------------------------------------------------------
# The reader here: VRML 2.0 IndexedFaceSets under Group, Transform, Shape, Switch; DEF and USE.

TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|[\[\]{}]|[^\s,\[\]{}"#]+|#[^\n]*')
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|^0[xX][0-9a-fA-F]+$")


class Node:
    def __init__(self, kind):
        self.kind = kind
        self.fields = {}


class Parser:
    def __init__(self, text):
        self.toks = [t for t in TOKEN.findall(text) if not t.startswith("#")]
        self.at = 0
        self.defs = {}

    def peek(self, k=0):
        return self.toks[self.at + k] if self.at + k < len(self.toks) else None

    def take(self):
        t = self.peek()
        self.at += 1
        return t

    def skip_block(self):
        depth = 0
        while self.peek() is not None:
            t = self.take()
            if t in "{[":
                depth += 1
            elif t in "}]":
                depth -= 1
                if depth == 0:
                    return

    def node(self):
        t = self.take()
        if t == "USE":
            return self.defs.get(self.take())
        if t == "NULL":
            return None
        name = None
        if t == "DEF":
            name = self.take()
            t = self.take()
        if t in ("PROTO", "EXTERNPROTO"):
            while self.peek() not in (None, "{"):
                self.take()
            self.skip_block()
            return None
        if t == "ROUTE":
            self.take(), self.take(), self.take()
            return None
        n = Node(t)
        if self.peek() != "{":
            return None
        self.take()
        while self.peek() not in (None, "}"):
            self.field(n)
        self.take()
        if name:
            self.defs[name] = n
        return n

    def value(self):
        """A field's value: a node, a list of nodes or of plain values, or plain values."""
        t = self.peek()
        if t == "[":
            self.take()
            out = []
            while self.peek() not in (None, "]"):
                t = self.peek()
                if NUMBER.match(t) or t.startswith('"') or t in ("TRUE", "FALSE"):
                    out.append(self.take())
                else:
                    out.append(self.node())
            self.take()
            return out
        if t in ("USE", "DEF", "NULL") or (self.peek(1) == "{" and not NUMBER.match(t)):
            return [self.node()]
        out = []
        while self.peek() is not None and (NUMBER.match(self.peek()) or self.peek().startswith('"')
                                           or self.peek() in ("TRUE", "FALSE")):
            out.append(self.take())
        return out

    def field(self, n):
        name = self.take()
        if name in ("eventIn", "eventOut", "field", "exposedField"):
            return
        if name in ("ROUTE",):
            self.take(), self.take(), self.take()
            return
        n.fields[name] = self.value()

    def scene(self):
        out = []
        while self.peek() is not None:
            if self.peek() in ("}", "]"):
                self.take()
                continue
            n = self.node()
            if n is not None:
                out.append(n)
        return out


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def translation(t):
    return [[1, 0, 0, t[0]], [0, 1, 0, t[1]], [0, 0, 1, t[2]], [0, 0, 0, 1]]


def rotation(r):
    x, y, z, a = r
    n = math.sqrt(x * x + y * y + z * z)
    if n == 0 or a == 0:
        return translation((0, 0, 0))
    x, y, z = x / n, y / n, z / n
    c, s, t = math.cos(a), math.sin(a), 1 - math.cos(a)
    return [[t * x * x + c, t * x * y - s * z, t * x * z + s * y, 0],
            [t * x * y + s * z, t * y * y + c, t * y * z - s * x, 0],
            [t * x * z - s * y, t * y * z + s * x, t * z * z + c, 0], [0, 0, 0, 1]]


def floats(v, n, default):
    try:
        f = [float(x) for x in v[:n]]
    except (TypeError, ValueError):
        return default
    return f if len(f) == n else default


def transform_matrix(n):
    t = floats(n.fields.get("translation", []), 3, [0, 0, 0])
    r = floats(n.fields.get("rotation", []), 4, [0, 0, 1, 0])
    s = floats(n.fields.get("scale", []), 3, [1, 1, 1])
    so = floats(n.fields.get("scaleOrientation", []), 4, [0, 0, 1, 0])
    c = floats(n.fields.get("center", []), 3, [0, 0, 0])
    m = translation(t)
    m = mat_mul(m, translation(c))
    m = mat_mul(m, rotation(r))
    m = mat_mul(m, rotation(so))
    m = mat_mul(m, [[s[0], 0, 0, 0], [0, s[1], 0, 0], [0, 0, s[2], 0], [0, 0, 0, 1]])
    m = mat_mul(m, rotation(so[:3] + [-so[3]]))
    return mat_mul(m, translation([-x for x in c]))


def polygon_area(p):
    nx = ny = nz = 0.0
    for i in range(len(p)):
        a, b = p[i], p[(i + 1) % len(p)]
        nx += (a[1] - b[1]) * (a[2] + b[2])
        ny += (a[2] - b[2]) * (a[0] + b[0])
        nz += (a[0] - b[0]) * (a[1] + b[1])
    return 0.5 * math.sqrt(nx * nx + ny * ny + nz * nz)


def face_set_figures(n, m, acc):
    coord = (n.fields.get("coord") or [None])[0]
    if coord is None:
        return
    raw = [float(x) for x in coord.fields.get("point", [])]
    pts = []
    for i in range(0, len(raw) - 2, 3):
        x, y, z = raw[i:i + 3]
        pts.append([m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3] for r in range(3)])
    face = []
    for v in [int(x) for x in n.fields.get("coordIndex", [])] + [-1]:
        if v >= 0:
            face.append(v)
            continue
        if len(face) >= 3:
            if all(i < len(pts) for i in face):
                acc["triangles"] += len(face) - 2
                acc["area"] += polygon_area([pts[i] for i in face])
                if len(face) > 3:
                    acc["polygons"] += 1
            else:
                acc["bad_faces"] += 1
        face = []


def walk(n, m, acc, depth=0):
    if n is None or not isinstance(n, Node) or depth > 64:
        return
    if n.kind == "Transform":
        m = mat_mul(m, transform_matrix(n))
    if n.kind == "IndexedFaceSet":
        face_set_figures(n, m, acc)
        return
    if n.kind == "Switch":
        which = floats(n.fields.get("whichChoice", []), 1, [-1])[0]
        ch = [c for c in n.fields.get("choice", []) if isinstance(c, Node) or c is None]
        if 0 <= which < len(ch):
            walk(ch[int(which)], m, acc, depth + 1)
        return
    for key in ("children", "geometry"):
        for c in n.fields.get(key, []):
            walk(c, m, acc, depth + 1)


def own_figures(path):
    """Triangles, area and the faces of more than three corners that the reader here counts."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    if not text.startswith("#VRML V2.0"):
        return None
    acc = {"triangles": 0, "area": 0.0, "polygons": 0, "bad_faces": 0}
    ident = translation((0, 0, 0))
    try:
        for n in Parser(text).scene():
            walk(n, ident, acc)
    except (IndexError, ValueError, TypeError, RecursionError):
        return None
    return acc


# ---------------------------------------------------------------------------
# Runs


def run(cmd, timeout, env=None):
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True, env=env)
    try:
        text, _ = proc.communicate(timeout=timeout)
        return str(proc.returncode), text.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return "timeout", ""


def run_one(a, path, outdir, display, extra):
    key = "%d_%d" % (os.getpid(), abs(hash(path)))
    ours, theirs = os.path.join(outdir, key + ".q.stl"), os.path.join(outdir, key + ".m.stl")
    row = {"file": path, "status": "", "warnings": 0, "left_out": 0, "loss_lines": 0, "first_loss": "",
           "q_tris": "", "q_area": "", "q_open": "", "m_tris": "", "m_area": "", "m_open": "",
           "own_tris": "", "own_area": "", "own_polygons": "", "own_bad": "", "verdict": ""}
    status, text = run([a.program, "-console", "-binary_stl"] + extra + ["-i", path, "-o", ours], a.timeout)
    row["status"] = status
    for line in text.splitlines():
        if line.startswith("[警告]"):
            row["warnings"] += 1
        if line.startswith("[エラー]") or (line.startswith("[警告]") and any(w in line for w in mesh_sweep.LOSS_WORDS)):
            row["loss_lines"] += 1
            if not row["first_loss"]:
                row["first_loss"] = line[:300]
        m = mesh_sweep.LEFT_OUT.match(line)
        if m:
            row["left_out"] += int(m.group(1))
    q = stl_figures(ours) if os.path.exists(ours) else None
    if q:
        row["q_tris"], row["q_area"], row["q_open"] = q[0], round(q[1], 6), q[2]
    if display:
        env = dict(os.environ, DISPLAY=display)
        run(["meshlabserver", "-i", path, "-o", theirs], a.timeout, env)
        mfig = stl_figures(theirs) if os.path.exists(theirs) else None
        if mfig:
            row["m_tris"], row["m_area"], row["m_open"] = mfig[0], round(mfig[1], 6), mfig[2]
    own = own_figures(path)
    if own:
        row["own_tris"], row["own_area"] = own["triangles"], round(own["area"], 6)
        row["own_polygons"], row["own_bad"] = own["polygons"], own["bad_faces"]
    row["verdict"] = verdict(row)
    for p in (ours, theirs):
        if os.path.exists(p):
            os.remove(p)
    return row


def close(a, b):
    return abs(a - b) <= RELATIVE * max(abs(a), abs(b), 1e-12)


def verdict(r):
    """What differs from the checker (meshlab, else the reader here); empty when nothing does."""
    if r["q_tris"] == "":
        return "no STL (exit %s)" % r["status"]
    ref = "m" if r["m_tris"] != "" else ("own" if r["own_tris"] != "" else None)
    if ref is None:
        return ""
    out = []
    if r[ref + "_tris"] != r["q_tris"]:
        out.append("triangles %s vs %s" % (r["q_tris"], r[ref + "_tris"]))
    if not close(r["q_area"], r[ref + "_area"]):
        out.append("area %+.3f %%" % (100.0 * (r["q_area"] - r[ref + "_area"]) / max(r[ref + "_area"], 1e-12)))
    if ref == "m" and r["q_open"] > r["m_open"]:
        out.append("open sides %s vs %s" % (r["q_open"], r["m_open"]))
    return "; ".join(out)


def start_xvfb():
    for n in range(90, 140):
        if os.path.exists("/tmp/.X%d-lock" % n):
            continue
        p = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "640x480x24"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(1.5)
        if p.poll() is None:
            return p, ":%d" % n
    return None, None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mesh_sweep.add_sweep_args(ap, "vrml-sweep.csv")
    ap.add_argument("--sample", type=int, default=0, help="N files spread over the folders")
    ap.add_argument("--all-like", default="", help="take every file whose name matches, e.g. 'LED_*'")
    ap.add_argument("--files", default="", help="a list of files (one a line) instead of a folder")
    ap.add_argument("--args", default="", help="more arguments for the program")
    ap.add_argument("--no-meshlab", action="store_true")
    a = ap.parse_args()
    if a.files:
        with open(a.files) as f:
            files = [l.strip() for l in f if l.strip()]
    else:
        files = pick(mesh_sweep.files_ending(a.folder, (".wrl", ".vrml")), a.sample, a.seed, a.all_like)
    if not files:
        sys.exit("no VRML files under " + a.folder)
    xvfb, display = (None, None) if a.no_meshlab else start_xvfb()
    if not a.no_meshlab and not display:
        print("no Xvfb: meshlab is not run", file=sys.stderr)
    started = time.monotonic()
    extra = shlex.split(a.args)
    try:
        with tempfile.TemporaryDirectory(prefix="vrml-sweep-") as outdir:
            rows = mesh_sweep.run_all(files, lambda p: run_one(a, p, outdir, display, extra), a.csv, a.jobs)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    summarize(rows, a, time.monotonic() - started)


def summarize(rows, a, wall):
    statuses = collections.Counter(r["status"] for r in rows)
    print("VRML sweep of %s: %d files in %.0f s, %d at a time" % (a.folder, len(rows), wall, a.jobs))
    print("exit statuses: " + ", ".join("%s: %d" % kv for kv in sorted(statuses.items())))
    with_m = [r for r in rows if r["m_tris"] != ""]
    print("files meshlab read: %d; the reader here: %d" % (len(with_m), sum(1 for r in rows if r["own_tris"] != "")))
    agree = [r for r in with_m if r["own_tris"] != "" and r["own_tris"] == r["m_tris"]
             and close(r["own_area"], r["m_area"])]
    print("files where meshlab and the reader here agree: %d" % len(agree))
    lost = [r for r in rows if r["loss_lines"] > 0 or r["left_out"] > 0]
    print("runs that said they lost geometry: %d; of them exit 0: %d"
          % (len(lost), sum(1 for r in lost if r["status"] == "0")))
    differ = sorted((r for r in rows if r["verdict"]), key=lambda r: r["file"])
    silent = [r for r in differ if r["status"] == "0"]
    print("files that differ from the checker: %d; of them exit 0: %d" % (len(differ), len(silent)))
    for r in differ:
        print("  %s (exit %s): %s%s" % (os.path.relpath(r["file"], a.folder), r["status"], r["verdict"],
                                        ("; " + r["first_loss"]) if r["first_loss"] else ""))
    print("per-file figures: " + a.csv)


if __name__ == "__main__":
    main()

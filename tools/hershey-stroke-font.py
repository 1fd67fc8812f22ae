#!/usr/bin/env python3
"""Converts a Hershey font (.jhf, the public-domain stroke data of hershey-fonts-data) into the
program's stroke-font file: em size (float32), first code, glyph count, glyph data length
(int32 each, little-endian), then one record per glyph: a signed advance byte, the points as
pairs of signed bytes with 0x7F for pen up, and 0x80 at the end of the glyph.

The glyphs of a .jhf file are the characters from the space (32) on, one record per line
(a long record may go on in the next line). Hershey y grows downwards with the baseline at 9;
the output puts the baseline at 0 with y upwards and the glyph's left edge at x = 0.

usage: hershey-stroke-font.py input.jhf output
"""
import os
import struct
import sys

EM_SIZE = 21.0  # baseline to the top of the capitals
BASELINE = 9


def read_records(path):
    records = []
    pending = ""
    with open(path, "r", encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\r\n")
            pending += line
            if len(pending) < 8:
                continue
            count = int(pending[5:8])
            if len(pending) - 8 >= 2 * count:
                records.append(pending[8 : 8 + 2 * count])
                pending = ""
    return records


def glyph_bytes(rec):
    left = ord(rec[0]) - ord("R")
    right = ord(rec[1]) - ord("R")
    out = bytearray(struct.pack("<b", right - left))
    for i in range(2, len(rec) - 1, 2):
        if rec[i : i + 2] == " R":
            out.append(0x7F)
            continue
        x = ord(rec[i]) - ord("R") - left
        y = BASELINE - (ord(rec[i + 1]) - ord("R"))
        if not (-127 <= x <= 126 and -128 <= y <= 127):
            raise SystemExit("point out of range in " + rec)
        out += struct.pack("<bb", x, y)
    out.append(0x80)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    records = read_records(sys.argv[1])
    glyphs = b"".join(glyph_bytes(r) for r in records)
    data = struct.pack("<fiii", EM_SIZE, 32, len(records), len(glyphs)) + glyphs
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()

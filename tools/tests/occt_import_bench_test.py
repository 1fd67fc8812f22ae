#!/usr/bin/env python3
"""The import bench's reading of its children and its sums: our child's line and the peer's timer and
line are read (colour codes, hours and minutes, missing fields, a read that gave no face); a file's
figures are the medians of the rounds that gave them; the lines under the table name the files where we
are slower; the figures section of a doc is replaced up to the next heading, or added."""
import importlib.util
import os
import sys
import unittest

sys.dont_write_bytecode = True  # the script is loaded by its path: no cache beside it in the tree
spec = importlib.util.spec_from_file_location(
    "occt_import_bench", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "occt-import-bench.py"))
bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench)

PEER_OUT = """DRAW is running in batch mode
\x1b[0;32mStep file read\x1b[0m
Elapsed time: 0 Hours 1 Minutes 2.5 Seconds
CPU user time: 0.78 seconds
CPU system time: 0 seconds
PEER cpu_ms=61900.5 base_kb=54000 peak_kb=70000 faces=12 threads=1
"""


def run(ms, cpu, peak_kb, base_kb=1024, threads=1):
    return {"ms": ms, "cpu": cpu, "peak_kb": peak_kb, "base_kb": base_kb, "added_kb": peak_kb - base_kb,
            "threads": threads}


class ParseTest(unittest.TestCase):
    def test_ours(self):
        cases = [
            ("banner\nIMPORT ms=12.5 cpu_ms=10.25 base_kb=7676 peak_kb=9000 entities=3 status=whole threads=1\n",
             {"ms": 12.5, "cpu": 10.25, "base_kb": 7676, "peak_kb": 9000, "added_kb": 1324, "threads": 1,
              "status": "whole"}),
            ("IMPORT ms=1.0 cpu_ms=0.5 base_kb=1 peak_kb=2 entities=0 status=cut_short threads=4",
             {"ms": 1.0, "cpu": 0.5, "base_kb": 1, "peak_kb": 2, "added_kb": 1, "threads": 4,
              "status": "cut_short"}),
            ("IMPORT ms=1.0 base_kb=1 peak_kb=2 threads=1\n", None),        # no processor time
            ("IMPORT ms=1.0 cpu_ms=1 base_kb=1 threads=1\n", None),         # no peak
            ("IMPORT ms=x cpu_ms=1 base_kb=1 peak_kb=2 threads=1\n", None),  # not a number
            ("the child crashed\n", None),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(bench.parse_ours(text), want)

    def test_peer(self):
        r = bench.parse_peer(PEER_OUT)
        self.assertAlmostEqual(r["ms"], 62500.0)
        self.assertEqual((r["cpu"], r["base_kb"], r["peak_kb"], r["added_kb"], r["faces"], r["threads"]),
                         (61900.5, 54000, 70000, 16000, 12, 1))
        for broken in (PEER_OUT.replace("Elapsed time", "Elapsed"),           # no timer
                       PEER_OUT.replace("PEER ", "Peer "),                      # no line
                       PEER_OUT.replace("faces=12", "faces=-1"),                # the read gave nothing
                       PEER_OUT.replace("threads=1", "")):                      # a field missing
            with self.subTest(broken=broken):
                self.assertIsNone(bench.parse_peer(broken))


class SumTest(unittest.TestCase):
    def test_medians_of_the_rounds_that_gave_figures(self):
        s = bench.summarize([run(30, 20, 4096), None, run(10, 8, 2048, threads=2), run(20, 12, 3072)])
        self.assertEqual((s["ms"], s["cpu"], s["mb"], s["added_mb"], s["threads"], s["runs"]),
                         (20, 12, 3.0, 2048 / 1024.0, 2, 3))
        self.assertIsNone(bench.summarize([None, None]))

    def test_verdict_names_the_slower_files(self):
        fast, slow = bench.summarize([run(10, 10, 2048)]), bench.summarize([run(40, 40, 8192)])
        peer = bench.summarize([run(30, 30, 4096)])
        rows = [("/c/step/a.stp", fast, peer, "1.0"), ("/c/iges/b.igs", slow, peer, "1.0"),
                ("/c/step/c.stp", fast, None, "1.0")]
        lines = bench.verdict(rows)
        self.assertIn("median 1.88, least 0.75, at least 3 on 1 of 2 files", lines[0])
        self.assertIn("slower than the peer (below 1) on: iges/b.igs (0.75).", lines[0])
        self.assertIn("above the peer's on: iges/b.igs (2.00).", lines[2])
        self.assertEqual(lines[-1], "- No figure (a side failed every round): step/c.stp.")
        table = bench.table(rows)
        self.assertEqual(table[2], "| step/a.stp | 10.0 | 30.0 | 3.00 | 10.0 | 30.0 | 3.00 | 2.0 (1.0) | 4.0 (3.0) | 1.0 |")
        self.assertIn("| step/c.stp | 10.0 | failed | failed |", table[4])


    def test_rounds_rotate_who_goes_first(self):
        self.assertEqual([bench.rotated(["ours", "peer"], n) for n in range(3)],
                         [["ours", "peer"], ["peer", "ours"], ["ours", "peer"]])
        self.assertEqual(bench.rotated([1, 2, 3], 4), [2, 3, 1])

    def test_pool_table(self):
        one, pool = bench.summarize([run(30, 30, 2048)]), bench.summarize([run(10, 40, 2048)])
        lines = bench.pool_table([("/c/step/a.stp", one, pool), ("/c/step/b.stp", one, None)], 4)
        self.assertEqual(lines[2], "| step/a.stp | 30.0 | 10.0 | 3.00 | 30.0 | 40.0 |")
        self.assertEqual(lines[3], "| step/b.stp | 30.0 | failed | failed | 30.0 | failed |")
        self.assertEqual(lines[-2], "- The pool over one thread: median 3.00, least 3.00, at least 1.5 on 1 of 1 files.")
        self.assertEqual(lines[-1], "- The five largest files: step/a.stp 3.00.")


class DocTest(unittest.TestCase):
    def test_prose_wrapped_outside_spans(self):
        text = "- Made by `tools/x.py --doc=docs/performance.md a b c` " + "word " * 30
        lines = bench.wrap(text, 40).split("\n")
        self.assertTrue(all(len(l) <= 40 or "`" in l for l in lines))
        self.assertIn("`tools/x.py --doc=docs/performance.md a b c`", bench.wrap(text, 40))
        self.assertTrue(all(l.startswith("  ") for l in lines[1:]))
        self.assertEqual(bench.wrap("| a | b |", 3), "| a | b |")

    def test_section_replaced_up_to_the_next_heading(self):
        doc = "# P\n\n## Goals\n\ngoals\n\n## The figures\n\nold table\n\n## The pool\n\npool\n"
        new = bench.replace_section(doc, "## The figures\n\nnew table\n")
        self.assertEqual(new, "# P\n\n## Goals\n\ngoals\n\n## The figures\n\nnew table\n\n## The pool\n\npool\n")

    def test_section_last_or_missing(self):
        self.assertEqual(bench.replace_section("# P\n\n## The figures\n\nold\n", "## The figures\n\nnew\n"),
                         "# P\n\n## The figures\n\nnew\n")
        self.assertEqual(bench.replace_section("# P\n\ntext\n", "## The figures\n\nnew\n"),
                         "# P\n\ntext\n\n## The figures\n\nnew\n")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The layer check on small planted trees: a clean tree passes; an include of a folder above, of a
folder below that the layer does not use, a layer that uses one above it, and an include from a
test of a folder above are each refused with the file and line named."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'check-layers.py')

LAYERS = 'low:\nmid: low\nside: low\ntop: mid\ntop/sub: top side\n'


def run(files, layers=LAYERS):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, 'layers.txt'), 'w') as f:
            f.write(layers)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return p.returncode, p.stdout


CLEAN = {
    'low/a.h': '#pragma once\n#include <vector>\n',
    'mid/b.cpp': '#include "mid/b.h"\n#include "low/a.h"\n',
    'mid/b.h': '#pragma once\n',
    'top/c.cpp': '#include "low/a.h"\n#include "mid/b.h"\n',
    'top/sub/d.cpp': '#include "top/c.h"\n#include "side/e.h"\n#include "low/a.h"\n',
    'top/tests/t.cpp': '#include "mid/b.h"\n#include "mid/tests/util.h"\n',
    'bench/x.cpp': '#include "top/sub/d.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn('0 problems', out)

    def test_planted_includes_are_refused(self):
        cases = [
            ('low/up.cpp', '#include "low/a.h"\n#include "mid/b.h"\n', 'low/up.cpp:2', 'a layer above'),
            ('top/sideways.cpp', '#include "side/e.h"\n', 'top/sideways.cpp:1', 'does not use'),
            ('mid/tests/t.cpp', '\n#include "top/c.h"\n', 'mid/tests/t.cpp:2', 'a layer above'),
            ('top/c2.cpp', '#  include "top/sub/d.h"\n', 'top/c2.cpp:1', 'a layer above'),
        ]
        for path, text, where, why in cases:
            with self.subTest(path=path):
                files = dict(CLEAN)
                files[path] = text
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(where, out)
                self.assertIn(why, out)

    def test_layer_using_one_above_is_refused(self):
        code, out = run(CLEAN, LAYERS.replace('mid: low', 'mid: low top'))
        self.assertEqual(code, 1, out)
        self.assertIn('mid uses top, which is not below it', out)

    def test_this_tree_passes(self):
        root = os.path.join(os.path.dirname(CHECK), '..')
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout)


if __name__ == '__main__':
    unittest.main()

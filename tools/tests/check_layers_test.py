#!/usr/bin/env python3
"""The layer check on small planted trees: a clean tree passes; an include of a folder above (quoted,
through "../" from the file's folder, or in angle brackets), of a folder below that the layer does
not use, any quoted include that leaves the file's folder, a layer that uses one above it, and an
include from a test of a folder above are each refused with the file and line named; a listed
folder that does not exist is refused unless its line marks it planned, and a planned one that
exists is refused."""
import unittest

from planted import run_check, run_on_this_tree


LAYERS = 'low:\nmid: low\nside: low\ntop: mid\ntop/sub: top side\nplanned later: top\n'


def run(files, layers=LAYERS):
    return run_check('check-layers.py', layers, files)


CLEAN = {
    'low/a.h': '#pragma once\n#include <vector>\n',
    'low/near.cpp': '#include "a.h"\n#include "./a.h"\n#include "low/a.h"\n#include <low/a.h>\n',
    'low/tests/u.cpp': '#include "util.h"\n#include "../tests/util.h"\n#include <gtest/gtest.h>\n',
    'mid/b.cpp': '#include "mid/b.h"\n#include "low/a.h"\n#include <low/a.h>\n',
    'mid/b.h': '#pragma once\n',
    'top/c.cpp': '#include "low/a.h"\n#include "mid/b.h"\n',
    'top/sub/d.cpp': '#include "top/c.h"\n#include "side/e.h"\n#include "low/a.h"\n',
    'top/tests/t.cpp': '#include "mid/b.h"\n#include "mid/tests/util.h"\n',
    'side/e.h': '#pragma once\n',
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
            # Through "../" from the file's folder, which the compiler resolves beside the file.
            ('low/rel.cpp', '#include "low/a.h"\n#include "../mid/b.h"\n', 'low/rel.cpp:2', 'into mid, a layer above'),
            ('low/tests/rel.cpp', '#include "../../mid/b.h"\n', 'low/tests/rel.cpp:1', 'into mid, a layer above'),
            ('top/rel.cpp', '#include "../side/e.h"\n', 'top/rel.cpp:1', 'into side, a layer it does not use'),
            # In angle brackets, from the layers' include folders like the quoted form.
            ('low/angle.cpp', '#include <vector>\n#include <mid/b.h>\n', 'low/angle.cpp:2', 'a layer above'),
            ('top/angle.cpp', '#include <side/e.h>\n', 'top/angle.cpp:1', 'does not use'),
            # A name beside the file that lies in a layer above (top/sub is a layer of its own).
            ('top/nested.cpp', '#include "sub/d.h"\n', 'top/nested.cpp:1', 'a layer above'),
            # Leaving the folder is refused even where the folder reached may be seen.
            ('mid/down.cpp', '#include "../low/a.h"\n', 'mid/down.cpp:1', 'leaves its folder'),
            ('mid/tests/t.cpp', '#include "../b.h"\n', 'mid/tests/t.cpp:1', 'leaves its folder'),
            ('top/out.cpp', '#include "../../x.h"\n', 'top/out.cpp:1', 'leaves its folder'),
            ('top/angle2.cpp', '#include <../mid/b.h>\n', 'top/angle2.cpp:1', 'leaves the include folders'),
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

    def test_every_bad_form_is_refused_alone(self):
        # One tree with all of them: each is named once, and the allowed ones are not.
        files = dict(CLEAN)
        files['low/up.cpp'] = '#include "mid/b.h"\n#include "../mid/b.h"\n#include <mid/b.h>\n#include "a.h"\n'
        code, out = run(files)
        self.assertEqual(code, 1, out)
        for line in ('low/up.cpp:1:', 'low/up.cpp:2:', 'low/up.cpp:3:'):
            self.assertEqual(out.count(line), 1, out)
        self.assertNotIn('low/up.cpp:4:', out)
        self.assertIn('3 problems', out)

    def test_missing_folder_must_be_planned(self):
        code, out = run(CLEAN, LAYERS.replace('planned later', 'later'))
        self.assertEqual(code, 1, out)
        self.assertIn('layers.txt:6: later has no folder', out)
        code, out = run(CLEAN, LAYERS + 'planned gone: low\n')
        self.assertEqual(code, 0, out)
        files = dict(CLEAN)
        files['later/f.cpp'] = '#include "top/c.h"\n'
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn('layers.txt:6: later is marked planned but its folder exists', out)
        self.assertEqual(run(files, LAYERS.replace('planned later', 'later'))[0], 0)

    def test_malformed_layer_line_is_refused(self):
        code, out = run(CLEAN, LAYERS + 'planed odd: low\n')
        self.assertEqual(code, 1, out)
        self.assertIn('layers.txt:7:', out)

    def test_this_tree_passes(self):
        code, out = run_on_this_tree('check-layers.py')
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/env python3
"""The member check on small planted trees: a clean tree passes; a member function, constructor,
destructor or operator of a lower layer's class defined in a higher layer's source is refused with
the file and line named; free functions, members of the folder's own classes and definitions in
tests are left alone."""
import unittest

from planted import run_check, run_on_this_tree


LAYERS = 'low:\ntop: low\n'

CLEAN = {
    'low/Shape.h': '#pragma once\nclass KxSHAPE\n{\n  public:\n    double Area() const;\n};\nclass KxFWD;\n',
    'low/Shape.cpp': '#include "low/Shape.h"\n\ndouble KxSHAPE::Area() const\n{\n    return 0;\n}\n',
    'top/Use.h': '#pragma once\nstruct KxUSE final : public KxSHAPE {\n    int n = 0;\n};\n',
    'top/Use.cpp': ('#include "top/Use.h"\n\n// KxSHAPE::Area(1) in a comment\n'
                    'double KxShapeArea(const KxSHAPE& s)\n{\n    return s.KxSHAPE::Area();\n}\n'
                    'KxUSE::KxUSE() {}\nvoid KxFWD::Go() {}\n'),
    'top/tests/t.cpp': 'double KxSHAPE::Twice() const { return 2; }\n',
}


def run(files):
    return run_check('check-members.py', LAYERS, files)


class CheckMembersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn('0 problems', out)

    def test_planted_members_are_refused(self):
        cases = [
            ('top/Extra.cpp', '\nbool KxSHAPE::ClosedP() const\n{\n    return true;\n}\n', 'top/Extra.cpp:2',
             'KxSHAPE::ClosedP'),
            ('top/Make.cpp', '#include "low/Shape.h"\nKxSHAPE::KxSHAPE(int n)\n{\n}\n', 'top/Make.cpp:2',
             'KxSHAPE::KxSHAPE'),
            ('top/Free.cpp', 'KxSHAPE::~KxSHAPE() = default;\n', 'top/Free.cpp:1', 'KxSHAPE::~KxSHAPE'),
            ('top/Ops.cpp', 'bool KxSHAPE::operator==(const KxSHAPE&) const { return true; }\n', 'top/Ops.cpp:1',
             'KxSHAPE::operator=='),
            ('top/Ptr.cpp', 'const KxSHAPE* KxSHAPE::Self() const { return this; }\n', 'top/Ptr.cpp:1',
             'KxSHAPE::Self'),
        ]
        for path, text, where, what in cases:
            with self.subTest(path=path):
                files = dict(CLEAN)
                files[path] = text
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(where, out)
                self.assertIn(what, out)
                self.assertIn('a class of low', out)

    def test_this_tree_passes(self):
        code, out = run_on_this_tree('check-members.py')
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()

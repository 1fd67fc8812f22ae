#!/usr/bin/env python3
"""The translator check on small planted trees with a table of their own: a clean tree passes; a missing
role file, a role header without its entry function, a file named with another folder's word, a folder
without a row, a pending rename whose file is gone, a type code, a source-tag test or a format's
extension compared in a dispatcher are each refused with the place named; comments, the enumeration of
the type codes, tests and the registry are not read; a pending format test passes until it goes."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

from planted import TOOLS, plant

spec = importlib.util.spec_from_file_location('check_translators', os.path.join(TOOLS, 'check-translators.py'))
check_translators = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_translators)

TABLE = {
    'foo': {
        'fmt': 'Foo',
        'roles': ['LN', 'READ', 'IMPORT', 'WRITE', 'FORMAT'],
        'words': ['asm'],
        'pending': {'WRITE': ('EXPORT', 'KxFooExportFile')},
    },
}
PENDING = [('import/prep.cpp', 'tag != KxSourceAcis')]

CLEAN = {
    'translators/foo/KxfooLN.h': '#pragma once\nclass KxfooLN {};\n',
    'translators/foo/KxfooREAD.h': '#pragma once\nKxioRESULT KxFooReadFile(const KxioCONTEXT& io);\n',
    'translators/foo/KxfooREAD.cpp': '#include "translators/foo/KxfooREAD.h"\n',
    'translators/foo/KxfooIMPORT.cpp': 'KxioRESULT KxFooImport(KxfooMODEL& m)\n{\n    return {};\n}\n',
    'translators/foo/KxfooEXPORT.h': '#pragma once\nbool KxFooExportFile(KxdbMODEL& model);\n',
    'translators/foo/KxfooFORMAT.h': '#pragma once\nKxformatDESC KxFooFormat();\n',
    'translators/foo/KxfooFORMAT.cpp': 'KxformatDESC KxFooFormat()\n{\n    d.name = "FOO";\n'
                                       '    d.extensions = {{u"foo"}, {u"fooa", KxFK_LIST}};\n}\n',
    'translators/foo/KxasmPARTS.cpp': '// another module word the table allows\n',
    'translators/foo/tests/foo_test.cpp': 'bool f = ext == u"foo";\n',
    'app/KxfileTYPES.h': 'enum {\n    KxFT_FOO = 0,\n    KxFT_NONE = 9,\n};\n',
    'app/open.cpp': '// type == KxFT_FOO was here; ext == u"foo" too\nbool none = type == KxFT_NONE;\n'
                    'bool sheets = format->showsSheets;\nbool text = ext == u"txt";\n',
    'app/tests/open_test.cpp': 'bool foo = type == KxFT_FOO;\n',
    'program/KxfileREGISTRY.cpp': 'KxRegisterFormat(KxFooFormat()); // KxFT_FOO\nint t = KxFT_FOO;\n',
    'import/prep.cpp': 'void F()\n{\n    if (tag != KxSourceAcis)\n        return;\n}\n',
}


def run(files, table=TABLE, pending=PENDING):
    with tempfile.TemporaryDirectory() as root:
        plant(root, 'app:\n', files)
        present, problems = check_translators.check(root, table, pending)
        return problems


class CheckTranslatorsTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(run(CLEAN), [])

    def test_planted_faults_are_refused(self):
        cases = [
            ('translators/foo/KxfooLN.h', None, 'translators/foo: no role file KxfooLN.h or .cpp (LN)'),
            ('translators/foo/KxfooREAD.h', '#pragma once\nKxioRESULT KxFooRead(const KxioCONTEXT& io);\n',
             'translators/foo/KxfooREAD.h: declares no KxFooReadFile'),
            ('translators/foo/KxfooREAD.h', '#pragma once\n// KxFooReadFile(io) is to come\n',
             'translators/foo/KxfooREAD.h: declares no KxFooReadFile'),
            ('translators/foo/KxfooEXPORT.h', None,
             'the pending entry of WRITE names KxfooEXPORT, which is gone'),
            ('translators/foo/KxbarLN.cpp', '\n', 'translators/foo/KxbarLN.cpp: the name does not start with Kxfoo'),
            ('translators/foo/Kxfoo_util.h', '\n', 'translators/foo/Kxfoo_util.h: the name does not start'),
            ('translators/bar/KxbarFORMAT.cpp', '\n', 'translators/bar: no row in the table'),
            ('app/save.cpp', 'bool keep = type == KxFT_FOO || type == KxFT_NONE;\n',
             'app/save.cpp:1: the type code KxFT_FOO'),
            ('interaction/out.cpp', 'void F()\n{\n    switch (t) {\n    case KxFT_FOO:\n        break;\n    }\n}\n',
             'interaction/out.cpp:4: the type code KxFT_FOO'),
            ('holes/tag.cpp', 'bool acis = KxSourceAcis == tag;\n', 'holes/tag.cpp:1: a test of a source tag'),
            ('program/window/dlg.cpp', 'if (ext != u"foo" && ext != u"txt")\n',
             'program/window/dlg.cpp:1: the format word "foo" in a comparison'),
            ('inspection/list.cpp', 'bool list = u".FOOA" == ext;\n',
             'inspection/list.cpp:1: the format word "FOOA" in a comparison'),
            ('import/ext.cpp', 'const bool dxf = ExtensionP(path, u"foo");\n',
             'import/ext.cpp:1: the format word "foo" in a comparison'),
            ('import/prep.cpp', 'void F()\n{\n}\n', 'the pending format test "tag != KxSourceAcis" is gone'),
        ]
        for path, text, why in cases:
            with self.subTest(why=why):
                files = dict(CLEAN)
                if text is None:
                    del files[path]
                else:
                    files[path] = text
                problems = run(files)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(why, problems[0])

    def test_a_row_without_a_descriptor_and_a_row_without_a_folder_are_refused(self):
        table = {'foo': dict(TABLE['foo'], roles=['LN', 'READ', 'IMPORT', 'WRITE']),
                 'gone': dict(TABLE['foo'], fmt='Gone')}
        problems = run(CLEAN, table)
        self.assertIn('translators/foo: the table gives the folder no FORMAT role (every format has a descriptor)',
                      problems)
        self.assertIn('translators/gone: the table has a row for a folder that does not exist', problems)

    def test_the_renamed_role_file_takes_the_place_of_the_pending_entry(self):
        files = dict(CLEAN)
        del files['translators/foo/KxfooEXPORT.h']
        files['translators/foo/KxfooWRITE.h'] = '#pragma once\nKxioRESULT KxFooWriteFile(const KxioCONTEXT& io);\n'
        table = {'foo': dict(TABLE['foo'], pending={})}
        self.assertEqual(run(files, table), [])

    def test_this_tree_passes(self):
        p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check-translators.py'), os.path.join(TOOLS, '..')],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout)
        for row in check_translators.FOLDERS.values():
            self.assertIn('FORMAT', row['roles'])


if __name__ == '__main__':
    unittest.main()

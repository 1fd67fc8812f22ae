#!/usr/bin/env python3
"""The global calls check on small planted trees: a clean tree passes (uses in comments, strings, tests,
fuzz targets, other folders and listed files are let be); a use in an unlisted production file under
translators/ or import/ is refused with its file and line, and so are a kept file without a reason, a
listed file that is gone or uses none of the globals any more, a file listed twice and a missing section."""
import unittest

from planted import run_check, run_on_this_tree

GLOBALS_MD = '''# Globals

Other text naming `translators/x/KxxOLD.cpp`.

## Message and progress globals under translators/ and import/

### Files that keep a global call

- `translators/x/KxxKEEP.cpp`: the crash handler has no context to take

### Files whose global calls are being removed

- `import/KxoldMERGE.cpp`

## Next section

- `translators/x/KxxOLD.cpp`: not in the lists
'''

CLEAN = {
    'docs/globals.md': GLOBALS_MD,
    'translators/x/KxxKEEP.cpp': 'void Crash()\n{\n    KxGetMsgStream().Put("x");\n}\n',
    'import/KxoldMERGE.cpp': 'void Merge()\n{\n    auto& p = KxGetProgSink();\n}\n',
    'translators/x/KxxREAD.cpp': ('// KxGetMsgStream() is not called here\nvoid Read(const KxioCONTEXT& io)\n{\n'
                                  '    io.messages.Put("KxGetProgMeter()");\n}\n'),
    'translators/x/tests/KxxREAD_test.cpp': 'auto& io = KxGlobalIoContext();\n',
    'translators/x/fuzz/x_read.cpp': 'auto& io = KxGlobalIoContext();\n',
    'app/KxbatchRUN.cpp': 'auto& s = KxGetMsgStream();\n',
}


def run(files):
    return run_check('check-global-calls.py', '', files)


def with_list(keep, removing):
    return GLOBALS_MD.replace('- `translators/x/KxxKEEP.cpp`: the crash handler has no context to take', keep) \
        .replace('- `import/KxoldMERGE.cpp`', removing)


class CheckGlobalCallsTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn('being removed: import/KxoldMERGE.cpp: 1 uses, lines 3', out)
        self.assertIn('3 production files, 2 uses in 2 files (1 being removed), 0 problems', out)

    def test_planted_faults_are_refused(self):
        keep = '- `translators/x/KxxKEEP.cpp`: the crash handler has no context to take'
        removing = '- `import/KxoldMERGE.cpp`'
        cases = [
            ({'translators/x/KxxWRITE.h': 'inline void W()\n{\n\n    KxGetProgMeter().Step();\n}\n'},
             'translators/x/KxxWRITE.h:4: KxGetProgMeter() in a production file that docs/globals.md does not list'),
            ({'import/KxnewPREP.cpp': 'auto* f = &KxGlobalIoContext;\n'},
             'import/KxnewPREP.cpp:1: KxGlobalIoContext() in a production file'),
            ({'import/KxnewPREP.cpp': 'auto s = R"x(/* ")x";\nint n = 1\'000; char c = \'"\';\nKxGetMsgStream();\n// */\n'},
             'import/KxnewPREP.cpp:3: KxGetMsgStream() in a production file'),
            ({'docs/globals.md': with_list('- `translators/x/KxxKEEP.cpp`', removing)},
             'docs/globals.md:9: translators/x/KxxKEEP.cpp keeps its global calls without a reason'),
            ({'docs/globals.md': with_list(keep, removing + '\n- `import/KxgoneFILE.cpp`')},
             'docs/globals.md:14: import/KxgoneFILE.cpp is listed but not in the tree'),
            ({'import/KxoldMERGE.cpp': 'void Merge(const KxioCONTEXT& io)\n{\n    auto& p = io.progress;\n}\n'},
             'docs/globals.md:13: import/KxoldMERGE.cpp is listed but uses none of the globals now'),
            ({'docs/globals.md': with_list(keep, removing + '\n- `translators/x/KxxKEEP.cpp`')},
             'docs/globals.md:14: translators/x/KxxKEEP.cpp is listed twice (first on line 9)'),
            ({'docs/globals.md': with_list(keep, removing + '\n- `translators/x/tests/KxxREAD_test.cpp`')},
             'docs/globals.md:14: translators/x/tests/KxxREAD_test.cpp is not a production source file'),
            ({'docs/globals.md': GLOBALS_MD.replace('### Files that keep', '### Files that hold')},
             'docs/globals.md:7: "Files that hold a global call" is neither'),
        ]
        for change, why in cases:
            with self.subTest(why=why):
                files = dict(CLEAN)
                files.update(change)
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(why, out)

    def test_missing_section_is_refused(self):
        files = dict(CLEAN)
        files['docs/globals.md'] = '# Globals\n'
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn('docs/globals.md: no section "## Message and progress globals under translators/ and import/"',
                      out)
        self.assertIn('translators/x/KxxKEEP.cpp:3: KxGetMsgStream() in a production file', out)

    def test_this_tree_passes(self):
        code, out = run_on_this_tree('check-global-calls.py')
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/env python3
"""The docs check on small planted trees: a clean tree passes (options, quoted texts, settings, command
lines, build trees, shared files, placeholders and fenced blocks are not taken for paths or code names);
a link, a path or a file name that is not in the tree, a code name, a call or a member that no source
holds (or only a comment does) are each refused with the doc and line named."""
import unittest

from planted import run_check, run_on_this_tree

README = '''# The tree

See [the layout](docs/layout.md) and [the top](#the-tree).

```
./run.sh -i `missing/thing.h` KxNotChecked()
```

The reader `KxfooREADER` (`low/KxfooREADER.h`, `low/KxfooREADER`) reads with `KxFooRead()` and
`KxfooREADER::Next`; `tol.AbsTol()` and `KxfooREADER.ReadAll` too; the test `KxfooREADER.Empty`.
Run `python3 tools/check.py --all` or `ctest -L tools` (`tools.DocCheck`); set `QUORLIN_JOBS=3` or
`QUORLIN_JOBS`; give `-tessAcc 0.01`; the log says `"KxNotAName failed"`; `CI=true`.
Shared files: `../shared/corpus/step/a.stp`; builds: `build/test_low`, `build-asan/fuzz-runs/`;
placeholders: `translators/<format>/`, `Kx<fmt>LN`; settings: `$XDG_CONFIG_HOME/x.ini`, `~/.config`;
outside the tree: `/usr/bin/python3`.
Names in capitals: `DEGENERATE_TOROIDAL_SURFACE`; words: `wcs`; the prefix `Kx`; a file `KxfooREADER.h`;
a folder `tests/`.
The window class `CQuorlinApp`, the macro `KX_LOW_CHECK("x")`, the constant `kMaxDepth`, the check `ValidP`.
'''

LAYOUT = '''# Layout

Back to the [README](../README.md); the [tools](../tools/) and [this](layout.md#top) page.
'''

SOURCE = '''#pragma once
#define KX_LOW_CHECK(x) (x)
// KxCommentOnly() is named only here.
class KxfooREADER
{
  public:
    bool Next();
    bool ValidP() const;
    void ReadAll();
    double AbsTol() const;
    static constexpr int kMaxDepth = 4;
};
bool KxFooRead();
class CQuorlinApp;
'''

CLEAN = {
    'README.md': README,
    'docs/layout.md': LAYOUT,
    'low/KxfooREADER.h': SOURCE,
    'low/KxfooREADER.cpp': '#include "low/KxfooREADER.h"\nTEST(KxfooREADER, Empty) {}\n',
    'low/tests/t.cpp': '',
    'tools/check.py': '',
}


def run(files):
    return run_check('check-docs.py', '', files)


class CheckDocsTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn('2 docs,', out)
        self.assertIn('0 problems', out)

    def test_planted_faults_are_refused(self):
        cases = [
            ('See [gone](docs/gone.md).', 'link to docs/gone.md, which is not in the tree'),
            ('See [up](../../README.md).', 'link to ../../README.md, which is not in the tree'),
            ('The header `low/KxfooWRITER.h`.', 'path `low/KxfooWRITER.h` is not in the tree'),
            ('The module `low/KxfooWRITER`.', 'path `low/KxfooWRITER` is not in the tree'),
            ('The folder `low/sub/`.', 'path `low/sub/` is not in the tree'),
            ('Moved: `top/KxfooREADER.h`.',
             'path `top/KxfooREADER.h` is not in the tree (a file of that name is low/KxfooREADER.h)'),
            ('The file `KxfooWRITER.h`.', 'path `KxfooWRITER.h` is not in the tree'),
            ('Run `python3 tools/gone.py --all`.', 'path `tools/gone.py` is not in the tree'),
            ('The lexer `KxfooLEX`.', 'code name KxfooLEX is in no source file'),
            ('Call `KxFooWrite()`.', 'code name KxFooWrite (in `KxFooWrite()`) is in no source file'),
            ('Call `KxFooWrite(model, path)`.', 'code name KxFooWrite (in `KxFooWrite(model, path)`) is in no'),
            ('The member `KxfooREADER::Skip`.', 'code name Skip (in `KxfooREADER::Skip`) is in no source file'),
            ('The test `KxfooREADER.Full`.', 'code name Full (in `KxfooREADER.Full`) is in no source file'),
            ('The call `reader.Skip()`.', 'code name Skip (in `reader.Skip()`) is in no source file'),
            ('The window `CMainFrame`.', 'code name CMainFrame is in no source file'),
            ('The check `ClosedP`.', 'code name ClosedP is in no source file'),
            ('Only a comment: `KxCommentOnly()`.', 'code name KxCommentOnly (in `KxCommentOnly()`) is in no'),
        ]
        for text, why in cases:
            with self.subTest(text=text):
                files = dict(CLEAN)
                files['docs/layout.md'] = LAYOUT + '\n' + text + '\n'
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(f'docs/layout.md:5: {why}', out)
                self.assertIn('1 problems', out)

    def test_this_tree_passes(self):
        code, out = run_on_this_tree('check-docs.py')
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/env python3
"""The ceiling check on small planted trees: a clean tree passes; a source file over 1,500 lines, a test
file over 2,500, a function over 150 lines (a lambda counted in it, a constructor's braced member
initialisers not taken for its body), an upward slot missing from the README's table and a setter of a
callable that is not marked are each refused with the file and line named; comments, strings and
preprocessor lines do not confuse the brace matching; an excess on the pending list passes until it is
split, and then its line must go."""
import os
import subprocess
import sys
import tempfile
import unittest

from planted import TOOLS, plant, run_check

LAYERS = 'low:\ntop: low\n'

README = '''# The tree

### Upward interfaces

| slot | declared in | filled by |
|---|---|---|
| `KxSetLowHook`: the hook of the low layer | `low/hook.h` | the top layer |
| `KxlowSTREAM::SetPane`, `KxGetLowUI()`: the pane and the dialogs | `low/hook.h` | the top layer |

### Next section

| `KxNotInTheSection` | here | no |
'''

HOOK_H = '''#pragma once
#include <functional>
using KxlowHOOKfn = void (*)(int);
class KxlowPANE
{
  public:
    virtual ~KxlowPANE() = default;
    virtual void Show(int) = 0;
};
class KxlowSTREAM
{
  public:
    void SetPane(KxlowPANE* p) { pane = p; } // upward slot
    void SetWidth(int w) { width = w; }

  private:
    KxlowPANE* pane = nullptr;
    int width = 0;
};
// The hook the top layer installs: upward slot.
void KxSetLowHook(KxlowHOOKfn hook);
struct KxlowUI {
    std::function<void()> open;
};
KxlowUI& KxGetLowUI(); // upward slot
// The clock of the tests: not an upward slot.
void KxSetLowClock(long (*clock)());
void KxSetLowSize(int size);
'''


def body(lines, name='Long', extra=''):
    """A function whose name line to closing brace spans the given number of lines."""
    inner = ''.join(f'    total += {i}; // {{ not a brace\n' for i in range(lines - 4))
    return f'int {name}(){extra}\n{{\n    int total = 0;\n{inner}}}\n'


CLEAN = {
    'README.md': README,
    'low/hook.h': HOOK_H,
    'low/a.cpp': '#include "low/hook.h"\n' + body(150) + '#define CLOSE }\n#define OPEN \\\n    {\nconst char* s = "}{";\nchar c = \'}\';\n',
    'low/b.cpp': 'struct S {\n    S() : a{1}, b{2}\n    {\n    }\n    int a, b;\n};\n' + body(150, 'Other'),
    'low/tests/t.cpp': ''.join(f'// line {i}\n' for i in range(2500)),
    'top/c.cpp': ''.join(f'int v{i} = {i};\n' for i in range(1500)),
    'top/c.h': '#pragma once\nvoid KxSetTopHook(void (*hook)());\n',  # top layer: no slots there
}


def run(files):
    return run_check('check-ceilings.py', LAYERS, files)


def run_pending(files):
    """The check with the planted tree's pending.txt as its list of excesses not split yet."""
    with tempfile.TemporaryDirectory() as root:
        plant(root, LAYERS, files)
        p = subprocess.run([sys.executable, os.path.join(TOOLS, 'check-ceilings.py'), '--pending',
                            os.path.join(root, 'pending.txt'), root], capture_output=True, text=True)
        return p.returncode, p.stdout


class CheckCeilingsTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn('3 upward slots, 0 pending, 0 problems', out)

    def test_planted_excesses_are_refused(self):
        lambda_body = 'int WithLambda()\n{\n    auto f = [] {\n' + ''.join('        ;\n' for _ in range(145)) + \
            '    };\n    return 0;\n}\n'
        cases = [
            ('top/c.cpp', CLEAN['top/c.cpp'] + 'int last = 0;\n', 'top/c.cpp:1:', '1501 lines'),
            ('low/tests/t.cpp', CLEAN['low/tests/t.cpp'] + '\n', 'low/tests/t.cpp:1:', '2501 lines'),
            ('low/a.cpp', '\n\n' + body(151), 'low/a.cpp:3:', 'Long is 151 lines'),
            ('low/l.cpp', lambda_body, 'low/l.cpp:1:', 'WithLambda is 151 lines'),
            ('low/tests/u.cpp', 'TEST(Suite, Name)\n{\n' + ';\n' * 148 + '}\n', 'low/tests/u.cpp:1:',
             'TEST(Suite, Name) is 151 lines'),
            ('low/k.h', 'namespace n {\nclass K\n{\n    void M()\n    {\n' + '        ;\n' * 148 + '    }\n};\n}\n',
             'low/k.h:4:', 'K::M is 151 lines'),
            ('low/more.h', '#pragma once\n// upward slot\nvoid KxSetOtherHook(void (*hook)());\n',
             'low/more.h:3:', 'upward slot KxSetOtherHook is not in the table'),
            ('low/more.h', '#pragma once\nstruct KxmoreUI {};\nKxmoreUI& KxGetMoreUI(); // upward slot\n',
             'low/more.h:3:', 'upward slot KxGetMoreUI is not in the table'),
            ('low/more.h', '#pragma once\nvoid KxRegisterThing(int id, std::function<void()> make);\n',
             'low/more.h:2:', 'KxRegisterThing installs a callable or an interface but is not marked'),
            ('low/more.h', '#pragma once\n#include "low/hook.h"\nvoid KxInstallPane(KxlowPANE* pane);\n',
             'low/more.h:3:', 'KxInstallPane installs a callable or an interface but is not marked'),
            ('low/more.h', '#pragma once\n// upward slot\nvoid KxNotInTheSection(void (*hook)());\n',
             'low/more.h:3:', 'upward slot KxNotInTheSection is not in the table'),
            ('low/bad.cpp', 'void F()\n{\n    if (x) {\n}\n', 'low/bad.cpp:2:', 'braces do not match'),
        ]
        for path, text, where, why in cases:
            with self.subTest(why=why):
                files = dict(CLEAN)
                files[path] = text
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(where, out)
                self.assertIn(why, out)
                self.assertIn('1 problems', out)

    def test_slot_missing_from_the_readme_is_refused(self):
        files = dict(CLEAN)
        files['README.md'] = README.replace('`KxSetLowHook`', 'KxSetLowHook')
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn('low/hook.h:21: upward slot KxSetLowHook is not in the table', out)
        files['README.md'] = '# The tree\n'
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn('no section "Upward interfaces"', out)

    def test_pending_list_only_shrinks(self):
        files = dict(CLEAN)
        files['low/a.cpp'] = body(151)
        files['pending.txt'] = '# not split yet\nlow/a.cpp Long\n'
        code, out = run_pending(files)
        self.assertEqual(code, 0, out)
        self.assertIn('pending: low/a.cpp:1: Long is 151 lines', out)
        files['low/a.cpp'] = body(150)
        code, out = run_pending(files)
        self.assertEqual(code, 1, out)
        self.assertIn('pending.txt:2: "low/a.cpp Long" is within its ceiling now', out)

    def test_this_tree_passes(self):
        tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
        p = subprocess.run([sys.executable, os.path.join(tools, 'check-ceilings.py'), os.path.join(tools, '..')],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout)


if __name__ == '__main__':
    unittest.main()

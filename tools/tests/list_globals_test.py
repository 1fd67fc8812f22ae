#!/usr/bin/env python3
"""The globals lister on a small planted tree: every kind of mutable global is found with its file,
line and qualified name, and constants, references, declarations, functions, once flags and per-call
thread_local scratch are not; the check refuses a global missing from the allow-list and a listed
line that names no global, and --update keeps the reasons of the lines that remain."""
import os
import subprocess
import sys
import tempfile
import unittest

from planted import plant

LISTER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'list-globals.py')

SOURCE = r'''#include <mutex>
namespace
{
int gCount = 0;
const char* gName = "x";
const char* const kName = "y";
constexpr int kLimit = 3;
const std::string kText = "z";
std::atomic<void (*)(int, int)> gHook{nullptr};
void (*gPlain)(int) = nullptr;
int (*const kFixed)(int) = nullptr;
std::map<int, int> gTable, gOther;
std::once_flag gOnce;
extern int gElsewhere;
int& gRef = gCount;
char c = 'a', d = u'\'';
int Twice(int x);
int Twice(int x) { static int calls; return x * 2; }
struct Local {
    int member = 0;
    static int sShared;
    static constexpr int kFixedMember = 1;
    static void Helper();
    struct Inner { static inline std::mutex sLock; };
};
} // namespace
int Local::sShared = 0;
class KxTHING
{
  public:
    KxTHING() : a(1), b{2} { static const int table[2] = {1, 2}; }
    int Get() const
    {
        static thread_local int scratch; // per-call: the answer of the last call
        static std::vector<int> cache;
        auto f = [] { static int inLambda; return inLambda; };
        return f();
    }

  private:
    int a, b;
};
// Per-call: the depth of the walk in progress,
// restored by the walk.
thread_local int tDepth = 0;
thread_local int tKept = 0;
template <class T> class KxBOX { static T sLast; };
template class KxBOX<int>;
enum class KxKIND : int;
KX_MACRO(Thing)
std::vector<std::string> gList{"a", "b"};
'''

EXPECTED = [
    ('lib/a.cpp:4:', 'namespace gCount'),
    ('lib/a.cpp:5:', 'namespace gName'),
    ('lib/a.cpp:9:', 'namespace gHook'),
    ('lib/a.cpp:10:', 'namespace gPlain'),
    ('lib/a.cpp:12:', 'namespace gOther'),
    ('lib/a.cpp:12:', 'namespace gTable'),
    ('lib/a.cpp:16:', 'namespace c'),
    ('lib/a.cpp:16:', 'namespace d'),
    ('lib/a.cpp:18:', 'local Twice::calls'),
    ('lib/a.cpp:21:', 'member Local::sShared'),
    ('lib/a.cpp:24:', 'member Local::Inner::sLock'),
    ('lib/a.cpp:35:', 'local KxTHING::Get::cache'),
    ('lib/a.cpp:36:', 'local KxTHING::Get::inLambda'),
    ('lib/a.cpp:46:', 'namespace thread_local tKept'),
    ('lib/a.cpp:47:', 'member KxBOX::sLast'),
    ('lib/a.cpp:51:', 'namespace gList'),
]


def make_tree(root, source=SOURCE):
    plant(root, 'lib:\n', {'lib/a.cpp': source, 'lib/tests/t.cpp': 'int gInTest = 0;\n'})


def run(root, *args):
    p = subprocess.run([sys.executable, LISTER, '--root', root, *args], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


class ListGlobalsTest(unittest.TestCase):
    def test_planted_globals_are_listed_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            code, out = run(root)
            self.assertEqual(code, 0, out)
            lines = out.strip().split('\n')
            self.assertEqual(lines[-1], f'{len(EXPECTED)} mutable globals', out)
            found = [tuple(line.split(' ', 1)) for line in lines[:-1]]
            self.assertEqual(found, EXPECTED, out)

    def test_check_refuses_new_and_vanished_globals(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root)
            allowed = os.path.join(root, 'allowed.txt')
            code, out = run(root, '--update', allowed)
            self.assertEqual(code, 0, out)
            code, out = run(root, '--check', allowed)
            self.assertEqual(code, 1, out)  # nothing classified yet
            self.assertIn('gCount has no kind and reason yet', out)
            with open(allowed) as f:
                text = f.read()
            self.assertIn('lib/a.cpp Local::sShared  # TO CLASSIFY', text)
            text = text.replace('# TO CLASSIFY', '# named: planted')
            with open(allowed, 'w') as f:
                f.write(text)
            code, out = run(root, '--check', allowed)
            self.assertEqual(code, 0, out)
            # A reason given by hand survives an update.
            with open(allowed, 'w') as f:
                f.write(text.replace('lib/a.cpp gCount  # named: planted', 'lib/a.cpp gCount  # to move: a reason'))
            with open(os.path.join(root, 'lib', 'a.cpp'), 'a') as f:
                f.write('static double gNew = 1.0;\n')
            code, out = run(root, '--check', allowed)
            self.assertEqual(code, 1, out)
            self.assertIn('lib/a.cpp:52: new mutable global gNew', out)
            with open(os.path.join(root, 'lib', 'a.cpp'), 'w') as f:
                f.write(SOURCE.replace('std::vector<std::string> gList', 'const std::vector<std::string> kList'))
            code, out = run(root, '--check', allowed)
            self.assertEqual(code, 1, out)
            self.assertIn('lib/a.cpp gList is listed but is no mutable global now', out)
            code, out = run(root, '--update', allowed)
            self.assertEqual(code, 0, out)
            with open(allowed) as f:
                text = f.read()
            self.assertIn('lib/a.cpp gCount  # to move: a reason', text)
            self.assertNotIn('gList', text)

    def test_unbalanced_braces_fail(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, 'namespace x {\nint a;\n')
            code, out = run(root)
            self.assertEqual(code, 1, out)
            self.assertIn('unclosed', out)


if __name__ == '__main__':
    unittest.main()

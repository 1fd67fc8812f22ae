#!/usr/bin/env python3
"""Member check: a class's member functions are defined in the layer folder that declares the class.

A class or struct defined (with a body) in a header of a layer folder belongs to that folder; a
source file of another layer folder that defines one of its members out of line
("Type Class::Member(...)", constructors, destructors and operators included) splits the class
across two layers and is refused. A higher layer that needs to work on a lower layer's class does
so through free functions of its own. Tests, fuzz targets and benchmarks are not looked at.

The layer folders are those of layers.txt (a path belongs to the longest layer folder it lies
in). Prints each offending definition with its file and line and the folder that owns the class;
exit 1 on any.

Use: check-members.py [tree]"""
import os
import re
import sys

from qrlayers import owner, read_layers

SKIP = {'.git', 'build', 'tools', 'cmake', 'data', 'docs', 'bench'}
SKIP_PARTS = ('/tests/', '/fuzz/')

# "class Name ... {" or "struct Name ... {" (attributes, final and base lists allowed); forward
# declarations and elaborated types end otherwise and do not count.
CLASS = re.compile(r'^\s*(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?'
                   r'([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{]*)?\{', re.M)
# An out-of-line member definition at the start of a line: an optional return type, then
# Class::member, Class::~Class or Class::operator..., then "(".
MEMBER = re.compile(r'^(?:[A-Za-z_][\w:<>,\t \*&]*?[\t \*&])?(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)::'
                    r'(~?[A-Za-z_]\w*|operator\s*[^\s(]+)\s*\(', re.M)
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def sources(root):
    """(repository path, text without comments) of every header and source file checked."""
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
        dirnames[:] = sorted(d for d in dirnames if not (rel_dir == '.' and (d in SKIP or d.startswith('.'))))
        for name in sorted(filenames):
            if not name.endswith(('.h', '.hpp', '.cpp', '.cc')):
                continue
            rel = name if rel_dir == '.' else f'{rel_dir}/{name}'
            if any(part in '/' + rel for part in SKIP_PARTS):
                continue
            with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                text = f.read()
            # Comments out, line breaks kept, so that line numbers stay right.
            yield rel, COMMENTS.sub(lambda m: '\n' * m.group(0).count('\n'), text)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    order = read_layers(root)[0]
    files = list(sources(root))
    classes = {}
    for rel, text in files:
        if rel.endswith(('.h', '.hpp')):
            folder = owner(rel, order)
            if folder:
                for m in CLASS.finditer(text):
                    classes.setdefault(m.group(1), set()).add(folder)
    problems = []
    checked = 0
    for rel, text in files:
        if not rel.endswith(('.cpp', '.cc')):
            continue
        folder = owner(rel, order)
        if folder is None:
            continue
        checked += 1
        for m in MEMBER.finditer(text):
            cls = m.group(1)
            homes = classes.get(cls)
            if homes and folder not in homes:
                line = text.count('\n', 0, m.start(1)) + 1
                problems.append(f'{rel}:{line}: {folder} defines {cls}::{m.group(2)}, a member of a class of '
                                f'{", ".join(sorted(homes))}')
    for p in problems:
        print(p)
    print(f'member check: {checked} files, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

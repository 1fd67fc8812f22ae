#!/usr/bin/env python3
"""Layer check: every include of a source file that reaches a layer folder names its own folder or
a folder that its folder uses (directly or through the libraries it uses), as layers.txt lists
them; and every folder in layers.txt uses only folders listed before it. Tests, fuzz targets and
benchmarks count as part of their folder (bench/ sees everything).

An include is read the ways the compiler may read it: "folder/File.h" and <folder/File.h> from
the layers' include folders, and a quoted name also from the including file's own folder. A
quoted include that leaves the file's folder ("../model/File.h", "../File.h") is refused whatever
it reaches: the house form is "folder/File.h". A name beside the file ("File.h", "./File.h") is
its own folder's.

A folder listed in layers.txt must exist, unless its line begins with "planned" ("planned
translators/dxf: import"): a planned layer has no folder yet, the build makes no library of it, and a
planned folder that exists is refused (drop the mark). Prints each problem; exit 1 on any.

Use: check-layers.py [tree]"""
import os
import posixpath
import re
import sys

from qrlayers import owner, read_layers

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE = ('.h', '.hpp', '.cpp', '.cc')
SKIP = {'.git', 'build', 'tools', 'cmake', 'data', 'docs'}


def closure(folder, deps):
    seen, todo = set(), list(deps[folder][0])
    while todo:
        d = todo.pop()
        if d not in seen and d in deps:
            seen.add(d)
            todo.extend(deps[d][0])
    return seen


def leaves(path, folder):
    """Whether the normalised repository path lies outside folder ('' is the tree's root)."""
    if path == '..' or path.startswith('../'):
        return True
    return bool(folder) and not path.startswith(folder + '/')


def check_layer_list(root, order, deps, planned):
    problems = []
    position = {f: i for i, f in enumerate(order)}
    for folder in order:
        used, line = deps[folder]
        exists = os.path.isdir(os.path.join(root, folder))
        if folder in planned and exists:
            problems.append(f'layers.txt:{line}: {folder} is marked planned but its folder exists: drop the mark')
        elif folder not in planned and not exists:
            problems.append(f'layers.txt:{line}: {folder} has no folder: create it or mark the line "planned"')
        for d in used:
            if d not in position:
                problems.append(f'layers.txt:{line}: {folder} uses {d}, which is not a layer')
            elif position[d] >= position[folder]:
                problems.append(f'layers.txt:{line}: {folder} uses {d}, which is not below it')
    return problems


def check_include(rel, rel_dir, quoted, name, order, visible, position):
    """What is wrong with one include of the file rel (in folder rel_dir), or None."""
    mine = owner(rel, order)
    shown = f'"{name}"' if quoted else f'<{name}>'
    rooted = posixpath.normpath(name)
    if quoted:
        beside = posixpath.normpath(posixpath.join(rel_dir, name)) if rel_dir else rooted
        if leaves(beside, rel_dir):
            reached = owner(beside, order) if not beside.startswith('..') else None
            what = f', into {reached}' if reached else ''
            if reached and mine and reached not in visible[mine]:
                what += ', a layer above' if position[reached] > position[mine] else ', a layer it does not use'
            return f'includes {shown}, which leaves its folder{what}; write "folder/File.h"'
        targets = [owner(beside, order), owner(rooted, order)]
    else:
        if rooted == '..' or rooted.startswith('../'):
            return f'includes {shown}, which leaves the include folders; write "folder/File.h"'
        targets = [owner(rooted, order)]
    for target in targets:
        if target is None:
            continue  # a header beside the file, or not a layer folder
        if mine is None:
            return f'includes {shown} from outside every layer'
        if target not in visible[mine]:
            why = 'a layer above' if position[target] > position[mine] else 'a layer it does not use'
            return f'{mine} includes {shown} of {target}, {why}'
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    order, deps, planned, problems = read_layers(root)
    problems += check_layer_list(root, order, deps, planned)
    position = {f: i for i, f in enumerate(order)}
    visible = {f: closure(f, deps) | {f} for f in order}
    files = 0
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
        if rel_dir == '.':
            rel_dir = ''
        dirnames[:] = sorted(d for d in dirnames if not (rel_dir == '' and (d in SKIP or d.startswith('.'))))
        for name in sorted(filenames):
            if not name.endswith(SOURCE):
                continue
            rel = f'{rel_dir}/{name}' if rel_dir else name
            if rel.startswith('bench/'):
                continue
            files += 1
            with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quoted = m.group(1) is not None
                    problem = check_include(rel, rel_dir, quoted, m.group(1) if quoted else m.group(2), order,
                                            visible, position)
                    if problem:
                        problems.append(f'{rel}:{n}: {problem}')
    for p in problems:
        print(p)
    print(f'layer check: {files} files, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

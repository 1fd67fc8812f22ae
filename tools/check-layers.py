#!/usr/bin/env python3
"""Layer check: every #include "folder/..." of a source file names its own folder or a folder that
its folder uses (directly or through the libraries it uses), as layers.txt lists them; and every
folder in layers.txt uses only folders listed before it. Tests, fuzz targets and benchmarks count
as part of their folder (bench/ sees everything). Prints each offending include; exit 1 on any.

Use: check-layers.py [tree]"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = ('.h', '.hpp', '.cpp', '.cc')
SKIP = {'.git', 'build', 'tools', 'cmake', 'data', 'docs'}


def read_layers(root):
    order, deps = [], {}
    with open(os.path.join(root, 'layers.txt'), encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            folder, _, used = line.partition(':')
            folder = folder.strip()
            order.append(folder)
            deps[folder] = (used.split(), n)
    return order, deps


def closure(folder, deps):
    seen, todo = set(), list(deps[folder][0])
    while todo:
        d = todo.pop()
        if d not in seen and d in deps:
            seen.add(d)
            todo.extend(deps[d][0])
    return seen


def owner(path, order):
    """The layer folder a repository path belongs to (the longest matching prefix)."""
    best = None
    for folder in order:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    order, deps = read_layers(root)
    problems = []
    position = {f: i for i, f in enumerate(order)}
    for folder in order:
        used, line = deps[folder]
        for d in used:
            if d not in position:
                problems.append(f'layers.txt:{line}: {folder} uses {d}, which is not a layer')
            elif position[d] >= position[folder]:
                problems.append(f'layers.txt:{line}: {folder} uses {d}, which is not below it')
    visible = {f: closure(f, deps) | {f} for f in order}
    files = 0
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
        dirnames[:] = sorted(d for d in dirnames if not (rel_dir == '.' and (d in SKIP or d.startswith('.'))))
        for name in sorted(filenames):
            if not name.endswith(SOURCE):
                continue
            rel = name if rel_dir == '.' else f'{rel_dir}/{name}'
            if rel.startswith('bench/'):
                continue
            mine = owner(rel, order)
            files += 1
            with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = owner(m.group(1), order)
                    if target is None:
                        continue  # a header beside the file, or not a layer folder
                    if mine is None:
                        problems.append(f'{rel}:{n}: includes "{m.group(1)}" from outside every layer')
                    elif target not in visible[mine]:
                        above = position[target] > position[mine]
                        why = 'a layer above' if above else 'a layer it does not use'
                        problems.append(f'{rel}:{n}: {mine} includes "{m.group(1)}" of {target}, {why}')
    for p in problems:
        print(p)
    print(f'layer check: {files} files, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

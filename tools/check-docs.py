#!/usr/bin/env python3
"""Docs check: every path and every code name that README.md and docs/*.md give exists in the tree.

Read outside fenced code blocks (those hold command lines and sketches):
- a link [text](target) names a file or folder relative to the doc or to the tree's root (web addresses
  and anchors are left alone);
- a span in backticks is a path when it holds a '/' ("app/KxioRESULT.h", "translators/iges/"), or a file
  name when it ends in a source extension ("KxvdaLN.h": found anywhere in the tree). A path resolves relative
  to the tree's root or to the doc, without an extension to the files of that stem ("translators/vrml/KxvrmlLN":
  header and source); a bare file or folder name ("tests/") anywhere in the tree. Paths under
  ../shared/, absolute paths, paths from the home folder or a variable, build trees (build/, build-asan/)
  and paths with a placeholder ("translators/<format>/") are not the tree's and are left alone;
- a span in backticks is a code name when it looks like the code's: a name beginning with Kx, kx or KX_, a
  window class ("CQuorlinApp"), a name in camel case ("ValidP", "Reparam"), a constant ("kMaxDepth"), a name
  called with "()", any part of a name qualified with "::" ("KxdbMODEL::DimDecimals"), the part called in
  "tol.AbsTol()" and the parts of a test's name ("KxtessEXPORT.Coarse"). Each must be an identifier of the C++
  sources (comments left out) or the stem of a file of the tree ("KxstepLN" for KxstepLN.h).
Not code names: texts in quotes, options ("-tessAcc"), command lines (a span with a space, whose paths are
still checked), settings and environment variables ("QUORLIN_JOBS", "CI=true"), names in capitals alone
(entity names of the formats), module words and suffixes ("TOPent", "WRITEln"), words in lower case and spans
with characters outside ASCII.

Prints each problem as doc:line: what is missing; exit 1 on any.

Use: check-docs.py [tree]"""
import os
import re
import sys

from qrcpp import SOURCE, read, tree_files, without_comments

# Extensions that make a bare name in backticks a file of the tree (other names, "run.log", "Settings.ini",
# "manual.htm", are files the program reads or writes at run time).
FILE_EXT = SOURCE + ('.py', '.sh', '.md', '.txt', '.cmake', '.dict', '.tsv')
# Code names the docs may give that are no identifier of the sources, with the reason.
NOT_IN_SOURCES = {
    'Kx': 'the prefix of every name',
    'Aent': 'a name part (docs/name-parts.md)',
}

LINK = re.compile(r'\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
SPAN = re.compile(r'(`+)(.+?)\1')
IDENT = re.compile(r'[A-Za-z_]\w*')
CALL = re.compile(r'([A-Za-z_][\w]*(?:(?:::|\.)[A-Za-z_~][\w]*)*)\s*\(')
QUALIFIED = re.compile(r'^~?[A-Za-z_]\w*(?:(?:::|\.)~?[A-Za-z_]\w*)*(?:\(\))?$')
BUILD_TREE = re.compile(r'^build(-[\w-]+)?(/|$)')


def doc_files(root):
    docs = ['README.md'] if os.path.isfile(os.path.join(root, 'README.md')) else []
    folder = os.path.join(root, 'docs')
    if os.path.isdir(folder):
        docs += [f'docs/{n}' for n in sorted(os.listdir(folder)) if n.endswith('.md')]
    return docs


def doc_lines(text):
    """(line number, line) of the lines outside fenced code blocks."""
    fence = None
    for n, line in enumerate(text.split('\n'), 1):
        m = re.match(r'^\s*(```|~~~)', line)
        if m:
            fence = None if fence == m.group(1) else (fence or m.group(1))
            continue
        if fence is None:
            yield n, line


class Tree:
    def __init__(self, root):
        self.root = root
        files = tree_files(root)
        self.files = set(files)
        self.folders = set()
        for f in files:
            parts = f.split('/')
            for k in range(1, len(parts)):
                self.folders.add('/'.join(parts[:k]))
        self.where = {}  # file name: its paths, for the hint at a path that moved
        for f in files:
            self.where.setdefault(f.rsplit('/', 1)[-1], []).append(f)
        self.names = set(self.where) | {d.rsplit('/', 1)[-1] for d in self.folders}
        self.stems = {n.split('.', 1)[0] for n in self.names}
        self.stem_paths = {re.sub(r'\.[^/]*$', '', f) for f in files}
        self.idents = set()
        for f in files:
            if f.endswith(SOURCE):
                self.idents.update(IDENT.findall(without_comments(read(os.path.join(root, f)))))

    def exists(self, rel):
        """Whether a repository path is a file or folder of the tree, or without its extension names files
        of the tree ("translators/vrml/KxvrmlLN": the header and its source)."""
        rel = re.sub(r'/+$', '', os.path.normpath(rel).replace(os.sep, '/')) if rel not in ('', '.') else '.'
        return rel == '.' or rel in self.files or rel in self.folders or rel in self.stem_paths

    def path_found(self, path, doc_dir):
        path = path.split('#', 1)[0]
        if not path:
            return True
        two = re.match(r'^(.*)\.(\w+)/\.(\w+)$', path)  # "KxtessFACEmesh.h/.cpp": both files
        if two:
            return all(self.path_found(f'{two.group(1)}.{e}', doc_dir) for e in two.group(2, 3))
        stripped = path.rstrip('/')
        if '/' not in stripped and not stripped.startswith('.'):
            return stripped in self.names
        return self.exists(path) or self.exists(os.path.join(doc_dir, path))

    def hint(self, path):
        """Where a file of the missing path's name is, if anywhere."""
        found = self.where.get(path.rstrip('/').rsplit('/', 1)[-1], [])
        return f' (a file of that name is {", ".join(found[:3])})' if found else ''

    def code_found(self, name):
        return name in self.idents or name in self.stems or name in NOT_IN_SOURCES


def outside(path):
    """Whether a path names something that is not the tree's: shared files, absolute and home paths,
    variables, build trees, placeholders, web addresses."""
    return (path.startswith(('../shared/', '/', '~', '$', 'http:', 'https:', 'mailto:')) or '<' in path
            or '*' in path or '...' in path or BUILD_TREE.match(path.lstrip('./')) is not None)


def looks_like_path(token):
    if token.startswith(('-', '"', "'")) or '=' in token or not re.match(r'^[\w.~$<>*/-]+$', token):
        return False
    return '/' in token or token.endswith(FILE_EXT) and re.match(r'^[\w.-]+$', token) is not None


def code_looking(part):
    """Kx names, window classes, names in camel case ("ValidP", "Reparam": not module words and suffixes such
    as "TOPent", "WRITEln") and constants ("kMaxDepth")."""
    return (part.startswith(('Kx', 'kx', 'KX_')) or re.match(r'^(C[A-Z][a-z]|[A-Z][a-z]|k[A-Z])', part) is not None)


def code_names(span):
    """The code names a span in backticks gives."""
    if not span.isascii() or span.startswith(('-', '"', "'")) or '=' in span or '<' in span:
        return []
    names = []
    if QUALIFIED.match(span):
        called = span.endswith('()')
        parts = [p.lstrip('~') for p in re.split(r'::|\.', span.removesuffix('()'))]
        if '::' in span:
            names += parts
        elif called:  # "tol.AbsTol()": the part called, and what looks like code before it
            names += [p for p in parts if code_looking(p)] + [parts[-1]]
        elif code_looking(parts[0]):  # a test's "Suite.Name", not a ctest name ("tools.LayerCheck")
            names += [p for p in parts if code_looking(p)]
        return [n for n in dict.fromkeys(names) if not n.isupper() or n.startswith('KX_')]
    for m in CALL.finditer(span):  # "KxStepReadFile(reading, path)", "KX_REQUIRE_CORPUS(\"stl\")"
        if m.start() == 0 or not span[m.start() - 1].isalnum():
            names.append(re.split(r'::|\.', m.group(1))[-1])
    if not names and ' ' not in span:
        names += [p for p in re.split(r'::|\.|&|\*|<|>|,', span) if code_looking(p)]
    return list(dict.fromkeys(names))


def check_doc(tree, doc):
    problems, paths, names = [], 0, 0
    doc_dir = os.path.dirname(doc)
    for n, line in doc_lines(read(os.path.join(tree.root, doc))):
        for m in LINK.finditer(line):
            target = m.group(1)
            if outside(target) or target.startswith('#'):
                continue
            paths += 1
            if not tree.path_found(target, doc_dir):
                problems.append(f'{doc}:{n}: link to {target}, which is not in the tree{tree.hint(target)}')
        for m in SPAN.finditer(line):
            span = m.group(2).strip()
            tokens = span.split()
            candidates = [t for t in tokens if looks_like_path(t)] if len(tokens) > 1 else (
                [span] if looks_like_path(span) else [])
            for path in candidates:
                if outside(path):
                    continue
                paths += 1
                if not tree.path_found(path, doc_dir):
                    problems.append(f'{doc}:{n}: path `{path}` is not in the tree{tree.hint(path)}')
            if candidates:
                continue
            for name in code_names(span):
                names += 1
                if not tree.code_found(name):
                    shown = '' if name == span else f' (in `{span}`)'
                    problems.append(f'{doc}:{n}: code name {name}{shown} is in no source file')
    return problems, paths, names


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    tree = Tree(root)
    problems, paths, names = [], 0, 0
    docs = doc_files(root)
    for doc in docs:
        p, a, b = check_doc(tree, doc)
        problems += p
        paths += a
        names += b
    for p in problems:
        print(p)
    print(f'{len(docs)} docs, {paths} paths, {names} code names, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

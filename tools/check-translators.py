#!/usr/bin/env python3
"""Translator check: every format folder has the same role files, and no dispatcher names a format.

  - Each folder translators/<fmt>/ is a row of FOLDERS below, and has a file of each of its roles:
    Kx<fmt><WORD>.h or Kx<fmt><WORD>.cpp for the role's module word (docs/name-parts.md gives the
    vocabulary); the descriptor (FORMAT) always. A role with an entry function declares it in its
    header (or, without one, in its source): Kx<Fmt>ReadFile, Kx<Fmt>Import, Kx<Fmt>WriteFile,
    Kx<Fmt>ListReader, Kx<Fmt>Format.
  - Every source file directly in a translator folder starts with Kx<fmt> followed by a capital (the
    module word), or with Kx and another module word the folder's row allows ("asm", "ps").
  - No dispatcher names a format: in the source files of app/, import/, interaction/, inspection/,
    holes/ and program/ (tests and fuzz targets left out, and program/KxfileREGISTRY.cpp, which
    registers the formats), no type code KxFT_<NAME> other than KxFT_NONE (the enumeration that
    defines them aside), no source tag KxSource<Fmt> in a comparison, and no format name or
    extension (as the descriptors in translators/*/Kx*FORMAT.cpp give them) as a string compared
    with == or != or handed to a predicate (a function whose name ends in P). What differs by
    format is a field of the descriptor (app/KxformatDESC.h) that the format's FORMAT.cpp sets.
  - A row's "pending" entries name the files that hold a role under an older module word until the
    folder is renamed, and PENDING_DISPATCH the format tests that have no descriptor field yet;
    an entry that no longer matches anything is a problem: the lists only shrink.

Comments are not read. Prints each problem as "path: what" (with a line where there is one) and a
summary line; exit 1 on any problem.

Use: check-translators.py [tree]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qrcpp import read, without_comments  # noqa: E402

# The role words of a translator folder, each with the entry function of the role ({Fmt}: the
# format's word in function names); None: the role is a class or a set of classes.
ROLES = {
    'LN': None,  # line reader: the class Kx<fmt>LN (bytes into tokens or records)
    'MODEL': None,  # file model: the file's entities, linked, before conversion
    'READ': 'Kx{Fmt}ReadFile',  # read entry
    'IMPORT': 'Kx{Fmt}Import',  # conversion to the model
    'WRITE': 'Kx{Fmt}WriteFile',  # writer
    'LIST': 'Kx{Fmt}ListReader',  # list reader
    'FORMAT': 'Kx{Fmt}Format',  # descriptor
}

# One row a translator folder: the format's word in function names, its roles, the other module
# words its file names may start with, and the pending renames.
#
# PENDING RENAME: "pending" maps a role to (the module word of the file that holds it today, the
# entry function it has today, None when it is not checked). Each entry goes when the folder's
# files and functions take the plan's names; the check fails once the file it names is gone.
FOLDERS = {
    'iges': {
        'fmt': 'Iges',
        'roles': ['LN', 'MODEL', 'READ', 'IMPORT', 'WRITE', 'LIST', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'step': {
        'fmt': 'Step',
        'roles': ['LN', 'MODEL', 'READ', 'IMPORT', 'WRITE', 'LIST', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'xt': {
        'fmt': 'Xt',
        'roles': ['LN', 'MODEL', 'READ', 'IMPORT', 'WRITE', 'FORMAT'],
        'words': ['ps'],
        'pending': {},
    },
    'acis': {
        'fmt': 'Acis',
        'roles': ['READ', 'IMPORT', 'WRITE', 'LIST', 'FORMAT'],
        'words': ['asm'],
        'pending': {},
    },
    'vrml': {
        'fmt': 'Vrml',
        'roles': ['LN', 'MODEL', 'READ', 'IMPORT', 'WRITE', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'vda': {
        'fmt': 'Vda',
        'roles': ['LN', 'MODEL', 'READ', 'IMPORT', 'WRITE', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'stl': {
        'fmt': 'Stl',
        'roles': ['LN', 'READ', 'WRITE', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'nc': {
        'fmt': 'Nc',
        'roles': ['LN', 'READ', 'WRITE', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'dxf': {
        'fmt': 'Dxf',
        'roles': ['WRITE', 'FORMAT'],
        'words': [],
        'pending': {},
    },
    'qrn': {
        'fmt': 'Qrn',
        'roles': ['READ', 'WRITE', 'FORMAT'],
        'words': [],
        'pending': {},
    },
}

DISPATCHERS = ['app', 'import', 'interaction', 'inspection', 'holes', 'program']
REGISTRY = 'program/KxfileREGISTRY.cpp'

# PENDING: format tests below the descriptors that are no descriptor field yet, each as (file, the
# text of the test). The import merge hands the reader's type down to the face preparation, which
# tells ACIS and Parasolid bodies by it.
PENDING_DISPATCH = [
    ('import/KxprepBODY.cpp', 'sourceTag != KxSourceAcis'),
    ('import/KxloopREBUILD.cpp', 'sourceTag == KxSourceXt'),
]

SOURCE = ('.h', '.hpp', '.cpp', '.cc')
TYPE_CODE = re.compile(r'\bKxFT_([A-Z0-9_]+)\b(\s*=\s*[0-9])?')
SOURCE_TAG = r'KxSource(?:Iges|Step|Vda|Acis|Xt|Nc)\b'
SOURCE_TAG_TEST = re.compile(r'(?:[=!]=\s*' + SOURCE_TAG + r'|' + SOURCE_TAG + r'\s*[=!]=|\bcase\s+' +
                             SOURCE_TAG + r')')
LITERAL = r'(?:u8|u|U|L)?"\.?([A-Za-z0-9_\-]+)"'
LITERAL_TEST = [
    re.compile(r'[=!]=\s*' + LITERAL),
    re.compile(LITERAL + r'\s*[=!]='),
    re.compile(r'\b\w+P\s*\([^()]*?' + LITERAL),
]
FORMAT_NAME = re.compile(r'\bd\.name\s*=\s*"([^"]+)"')
FORMAT_EXTS = re.compile(r'\bd\.extensions\s*=\s*\{(.*?)\};', re.S)
EXT = re.compile(r'u"([^"]+)"')


def role_file(folder_path, fmt, word):
    """The header of Kx<fmt><word>, else its source; None when neither exists."""
    for ext in ('.h', '.cpp'):
        p = os.path.join(folder_path, f'Kx{fmt}{word}{ext}')
        if os.path.isfile(p):
            return p
    return None


def check_folder(root, fmt, row):
    problems = []
    where = f'translators/{fmt}'
    path = os.path.join(root, where)
    roles = row['roles']
    pending = row.get('pending', {})
    if 'FORMAT' not in roles:
        problems.append(f'{where}: the table gives the folder no FORMAT role (every format has a descriptor)')
    for role in roles:
        if role not in ROLES:
            problems.append(f'{where}: the table names the role word {role}, which is no role')
            continue
        word, entry = role, ROLES[role]
        entry = entry.format(Fmt=row['fmt']) if entry else None
        if role in pending:
            word, entry = pending[role]
            if not role_file(path, fmt, word):
                problems.append(f'{where}: the pending entry of {role} names Kx{fmt}{word}, which is gone: '
                                f'the entry goes (the role file is Kx{fmt}{role})')
                continue
        found = role_file(path, fmt, word)
        if not found:
            problems.append(f'{where}: no role file Kx{fmt}{word}.h or .cpp ({role})')
            continue
        if entry and not re.search(r'\b' + re.escape(entry) + r'\s*\(', without_comments(read(found))):
            rel = os.path.relpath(found, root).replace(os.sep, '/')
            problems.append(f'{rel}: declares no {entry} (the entry function of {role})')
    allowed = [fmt] + list(row.get('words', []))
    name = re.compile(r'^Kx(?:' + '|'.join(map(re.escape, allowed)) + r')[A-Z]')
    for entry in sorted(os.listdir(path)):
        if os.path.isfile(os.path.join(path, entry)) and entry.endswith(SOURCE) and not name.match(entry):
            problems.append(f'{where}/{entry}: the name does not start with Kx{fmt} and a module word '
                            f'(or Kx and a word the table allows here: {", ".join(row.get("words", [])) or "none"})')
    return problems


def format_words(root):
    """The names and extensions of the formats, lower case, as their descriptors give them."""
    words = set(FOLDERS)
    base = os.path.join(root, 'translators')
    if not os.path.isdir(base):
        return words
    for fmt in os.listdir(base):
        p = os.path.join(base, fmt, f'Kx{fmt}FORMAT.cpp')
        if not os.path.isfile(p):
            continue
        text = read(p)
        words.add(fmt.lower())
        for m in FORMAT_NAME.finditer(text):
            words.add(m.group(1).lower())
        for m in FORMAT_EXTS.finditer(text):
            words.update(e.lower() for e in EXT.findall(m.group(1)))
    return words


def dispatcher_files(root):
    for top in DISPATCHERS:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(x for x in dirs if x not in ('tests', 'fuzz'))
            for f in sorted(files):
                if f.endswith(SOURCE):
                    p = os.path.join(d, f)
                    rel = os.path.relpath(p, root).replace(os.sep, '/')
                    if rel != REGISTRY:
                        yield p, rel


def check_dispatchers(root, pending):
    problems = []
    words = format_words(root)
    used = set()
    for path, rel in dispatcher_files(root):
        for n, line in enumerate(without_comments(read(path)).split('\n'), 1):
            found = []
            for m in TYPE_CODE.finditer(line):
                if m.group(1) != 'NONE' and not m.group(2):
                    found.append(f'the type code KxFT_{m.group(1)}')
            if SOURCE_TAG_TEST.search(line):
                found.append('a test of a source tag')
            for pattern in LITERAL_TEST:
                for m in pattern.finditer(line):
                    if m.group(1).lower() in words:
                        found.append(f'the format word "{m.group(1)}" in a comparison')
            if not found:
                continue
            marked = [p for p in pending if p[0] == rel and p[1] in line]
            if marked:
                used.update(marked)
                continue
            for what in found:
                problems.append(f'{rel}:{n}: {what}: a dispatcher names no format (a field of the descriptor)')
    for p in pending:
        if p not in used:
            problems.append(f'{p[0]}: the pending format test "{p[1]}" is gone: its entry goes')
    return problems


def check(root, folders=None, pending=None):
    folders = FOLDERS if folders is None else folders
    pending = PENDING_DISPATCH if pending is None else pending
    problems = []
    base = os.path.join(root, 'translators')
    present = sorted(d for d in os.listdir(base) if os.path.isdir(os.path.join(base, d))) if os.path.isdir(base) else []
    for fmt in present:
        if fmt not in folders:
            problems.append(f'translators/{fmt}: no row in the table of tools/check-translators.py')
        else:
            problems += check_folder(root, fmt, folders[fmt])
    for fmt in folders:
        if fmt not in present:
            problems.append(f'translators/{fmt}: the table has a row for a folder that does not exist')
    problems += check_dispatchers(root, pending)
    return present, problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    present, problems = check(root)
    for p in problems:
        print(p)
    pending = sum(len(FOLDERS[f].get('pending', {})) for f in present if f in FOLDERS)
    print(f'{len(present)} translator folders, {pending} pending renames, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

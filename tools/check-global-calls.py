#!/usr/bin/env python3
"""Global calls check: the readers, writers, conversions and the import take the messages and the progress
from the context their caller passes down, not from the globals. A use of KxGetMsgStream, KxGetProgSink,
KxGetProgMeter or KxGlobalIoContext (outside comments and strings) in a production file under translators/
or import/ (tests/ and fuzz/ folders left out) is refused unless docs/globals.md lists the file in its
section "Message and progress globals under translators/ and import/":

    ### Files that keep a global call
    - `translators/xyz/KxxyzFILE.cpp`: why it cannot take the context

    ### Files whose global calls are being removed
    - `translators/xyz/KxxyzOLD.cpp`

A file of the first list needs its reason; the second list only shrinks. A listed file that is not in the
tree or uses none of the globals any more is refused too (drop its line). Prints each problem as file:line:
what; exit 1 on any.

Use: check-global-calls.py [tree]"""
import os
import re
import sys

from qrcpp import SOURCE, read, tree_files, without_comments

GLOBALS = ('KxGetMsgStream', 'KxGetProgSink', 'KxGetProgMeter', 'KxGlobalIoContext')
USE = re.compile(r'\b(' + '|'.join(GLOBALS) + r')\b')
FOLDERS = ('translators/', 'import/')
DOC = 'docs/globals.md'
SECTION = 'Message and progress globals under translators/ and import/'
KEEP = 'Files that keep a global call'
REMOVING = 'Files whose global calls are being removed'
ITEM = re.compile(r'^[-*]\s+`([^`]+)`\s*(?::\s*(.*))?$')


def production(rel):
    parts = rel.split('/')
    return rel.startswith(FOLDERS) and rel.endswith(SOURCE) and 'tests' not in parts and 'fuzz' not in parts


def uses(text):
    """(line, global) of every use of the globals outside comments and literals."""
    code = without_comments(text, strings=False)
    return [(code.count('\n', 0, m.start()) + 1, m.group(1)) for m in USE.finditer(code)]


def read_list(root):
    """{file: (list name, line, reason)} of the section's two lists, and the problems of the section."""
    path = os.path.join(root, DOC)
    if not os.path.isfile(path):
        return {}, [f'{DOC}: missing; it lists the files that keep a global call']
    listed, problems = {}, []
    in_section, current = False, None
    for n, line in enumerate(read(path).split('\n'), 1):
        heading = re.match(r'^(#+)\s+(.*?)\s*$', line)
        if heading:
            level, title = len(heading.group(1)), heading.group(2)
            if level <= 2:
                in_section, current = title == SECTION, None
            elif in_section:
                current = title if title in (KEEP, REMOVING) else None
                if current is None:
                    problems.append(f'{DOC}:{n}: "{title}" is neither "{KEEP}" nor "{REMOVING}"')
            continue
        item = ITEM.match(line.strip())
        if not (in_section and current and item):
            continue
        rel, reason = item.group(1), (item.group(2) or '').strip()
        if rel in listed:
            problems.append(f'{DOC}:{n}: {rel} is listed twice (first on line {listed[rel][1]})')
        elif current == KEEP and not reason:
            problems.append(f'{DOC}:{n}: {rel} keeps its global calls without a reason: "- `{rel}`: why"')
        listed.setdefault(rel, (current, n, reason))
    if not any(title == SECTION for title in re.findall(r'^##\s+(.*?)\s*$', read(path), re.M)):
        problems.append(f'{DOC}: no section "## {SECTION}"')
    return listed, problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    listed, problems = read_list(root)
    files = [f for f in tree_files(root) if production(f)]
    found = {}
    for rel in files:
        u = uses(read(os.path.join(root, rel)))
        if u:
            found[rel] = u
    removing = []
    for rel, u in sorted(found.items()):
        if rel not in listed:
            problems += [f'{rel}:{line}: {name}() in a production file that {DOC} does not list: take the '
                         f'messages and progress from the context passed down (io.messages, io.progress)'
                         for line, name in u]
        elif listed[rel][0] == REMOVING:
            removing.append(f'being removed: {rel}: {len(u)} uses, lines {", ".join(str(line) for line, _ in u)}')
    for rel, (kind, n, _) in sorted(listed.items(), key=lambda x: x[1][1]):
        if not production(rel):
            problems.append(f'{DOC}:{n}: {rel} is not a production source file under translators/ or import/')
        elif not os.path.isfile(os.path.join(root, rel)):
            problems.append(f'{DOC}:{n}: {rel} is listed but not in the tree (renamed or removed?): drop its line')
        elif rel not in found:
            problems.append(f'{DOC}:{n}: {rel} is listed but uses none of the globals now: drop its line')
    for line in removing:
        print(line)
    for p in problems:
        print(p)
    count = sum(len(u) for u in found.values())
    print(f'{len(files)} production files, {count} uses in {len(found)} files ({len(removing)} being removed), '
          f'{len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

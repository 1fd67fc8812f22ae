"""What the tree's checks share for C++ text: the files of the tree and their code without comments."""
import os
import re

SOURCE = ('.h', '.hpp', '.cpp', '.cc')
# Folders that are no part of the tree: version control, editor caches and build trees (build, build-asan, ...).
SKIP_DIR = re.compile(r'^(\.git|\.cache|build.*)$')

_PIECE = re.compile(r'''(?<!\w)(?:u8|u|U|L)?R"(?P<d>[^()\\\s]{0,16})\(.*?\)(?P=d)"'''  # a raw string
                    r'''|(?<!\w)[0-9][\w.']*'''  # a number, perhaps with digit separators
                    r'''|//[^\n]*|/\*.*?\*/'''  # comments
                    r'''|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*\'''', re.S)


def tree_files(root):
    """Every file of the tree as a repository path with '/', build trees and version control left out."""
    found = []
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not SKIP_DIR.match(d))
        rel = os.path.relpath(top, root).replace(os.sep, '/')
        for name in sorted(files):
            found.append(name if rel == '.' else f'{rel}/{name}')
    return found


def without_comments(text, strings=True):
    """The C++ text with its comments blanked (and its string and character literals too unless strings),
    line breaks kept so that offsets and line numbers stay."""
    def blank(m):
        piece = m.group(0)
        if piece[0].isdigit():  # a number, perhaps with digit separators (1'000'000)
            return piece
        if m.group('d') is not None or piece[0] in '"\'':  # a literal, raw or not
            return piece if strings else re.sub(r'[^\n]', ' ', piece)
        return re.sub(r'[^\n]', ' ', piece)

    return _PIECE.sub(blank, text)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()

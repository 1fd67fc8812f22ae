#!/usr/bin/env python3
"""Ceiling check: files and functions stay small enough to read, and every upward slot is listed.

  - A source file (.h .hpp .cpp .cc .c .py .sh .cmake, CMakeLists.txt) has at most 1,500 lines; a file
    under a tests/ folder at most 2,500. The build folders (build*), .git and data/ are not read.
  - A C++ function (in .h .hpp .cpp .cc files, tests included) has at most 150 lines, counted from the
    line of its name to the line of its closing brace. Lambdas and local classes count as part of the
    function around them. The scan removes comments, strings and preprocessor lines and matches braces;
    a constructor's member initialisers in braces are not taken for its body.
  - An upward slot is a function of a lower layer through which a higher layer installs a callback, a
    hook, a sink, a table entry or an interface. Its declaration, in a header of any layer folder but
    the top one (the folder no other layer uses; tests/, fuzz/ and bench/ left out), is marked by a
    comment that says "upward slot", on its lines or just above them. Every marked slot must be named
    in backticks in the first column of the table in README.md's section "Upward interfaces" (a member
    as `Class::Name`). A function whose name has the word Set, Register or Install and that takes a
    callable (a function pointer, std::function, or a name the tree declares as one of those) or a
    pointer to an interface (a class of the tree with a pure virtual function) must be marked either
    way: "upward slot", or "not an upward slot" with the reason (a test seam, a layer's own registry).

Prints each problem as "path:line: what"; exit 1 on any. With --pending LIST, an excess that LIST names
(a line "path" for a file, "path name" for a function, "#" comments) is printed as pending and does not
fail the run; a line of LIST that names no excess does: the list only shrinks.

Use: check-ceilings.py [--pending LIST] [tree]"""
import os
import re
import sys

from qrlayers import owner, read_layers

FILE_LIMIT = 1500
TEST_FILE_LIMIT = 2500
FUNCTION_LIMIT = 150

SOURCE = ('.h', '.hpp', '.cpp', '.cc', '.c', '.py', '.sh', '.cmake')
CPP = ('.h', '.hpp', '.cpp', '.cc')
HEADER = ('.h', '.hpp')
SKIP_TOP = {'.git', 'data'}
TEST_MACROS = {'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'TYPED_TEST_P'}

SLOT = re.compile(r'\bupward slot\b', re.I)
NOT_SLOT = re.compile(r'\bnot an upward slot\b', re.I)
SLOT_VERB = re.compile(r'(?:Set|Register|Install)(?=[A-Z_]|$)')
IDENT = re.compile(r'[A-Za-z_]\w*')


# ---- reading C++ text

def stripped(text):
    """The text with comments, string and character literals and preprocessor lines blanked (line breaks
    kept, so offsets and line numbers stay), and {line: [comment texts]}."""
    out = list(text)
    comments = {}
    n = len(text)
    i = 0
    line = 1
    at_line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != '\n':
                out[k] = ' '

    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            at_line_start = True
            i += 1
            continue
        if at_line_start and c in ' \t':
            i += 1
            continue
        if at_line_start and c == '#':
            j = i
            while j < n and text[j] != '\n':
                if text[j] == '\\' and j + 1 < n and text[j + 1] == '\n':
                    j += 2
                    line += 1
                    continue
                j += 1
            blank(i, j)
            i = j
            continue
        at_line_start = False
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            comments.setdefault(line, []).append(text[i:j])
            blank(i, j)
            i = j
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            comments.setdefault(line, []).append(text[i:j])
            blank(i, j)
            line += text.count('\n', i, j)
            i = j
            continue
        if c == '"':
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] == '_'):
                k -= 1
            prefix = text[k:i]
            if prefix.endswith('R') and prefix in ('R', 'u8R', 'uR', 'UR', 'LR'):
                m = re.match(r'"([^()\\\s]{0,16})\(', text[i:])
                if m:
                    end = text.find(')' + m.group(1) + '"', i + m.end())
                    j = n if end < 0 else end + len(m.group(1)) + 2
                    line += text.count('\n', i, j)
                    blank(i, j)
                    i = j
                    continue
            j = i + 1
            while j < n and text[j] != '"' and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            blank(i, min(j + 1, n))
            i = j + 1
            continue
        if c == "'":
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] == '_'):
                k -= 1
            if k < i and text[k].isdigit():  # a digit separator: 1'000'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != "'" and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            blank(i, min(j + 1, n))
            i = j + 1
            continue
        i += 1
    return ''.join(out), comments


def matching(code, i):
    """The offset of the brace that closes the one at i, or -1."""
    depth = 0
    for j in range(i, len(code)):
        c = code[j]
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                return j
    return -1


def first_call(head):
    """(name, offset of its '(', offset after its ')') of the first parameter list at the head's top
    level (outside template brackets), or None."""
    angle = 0
    i = 0
    n = len(head)
    while i < n:
        c = head[i]
        if head.startswith('operator', i) and (i == 0 or not (head[i - 1].isalnum() or head[i - 1] == '_')):
            m = re.match(r'operator\s*(\(\s*\)|[^\s(\w]+|\s+[\w:<>*& ]+?(?=\())', head[i:])
            if m:
                j = i + m.end()
                while j < n and head[j] in ' \t\n':
                    j += 1
                if j < n and head[j] == '(':
                    close = closing_paren(head, j)
                    start = name_start(head, i)
                    return re.sub(r'\s+', '', head[start:i]) + 'operator' + m.group(1).strip(), j, close
                i = j
                continue
        if c == '-' and head.startswith('->', i):
            i += 2
            continue
        if c == '<':
            angle += 1
        elif c == '>' and angle:
            angle -= 1
        elif c == '(' and not angle:
            close = closing_paren(head, i)
            k = i
            while k > 0 and head[k - 1] in ' \t\n':
                k -= 1
            start = name_start(head, k)
            name = re.sub(r'\s+', '', head[start:k])
            if name and (name[-1].isalnum() or name[-1] == '_'):
                return name, i, close
            i = close
            continue
        i += 1
    return None


def name_start(head, k):
    """Where the (possibly qualified) name that ends at k begins."""
    start = k
    while start > 0 and (head[start - 1].isalnum() or head[start - 1] in '_:~'):
        start -= 1
    return start


def closing_paren(head, i):
    depth = 0
    for j in range(i, len(head)):
        if head[j] == '(':
            depth += 1
        elif head[j] == ')':
            depth -= 1
            if depth == 0:
                return j + 1
    return len(head)


def top_level_assign(head):
    """Whether the head has an '=' outside parentheses and brackets that is no comparison or operator name."""
    depth = 0
    for m in re.finditer(r'operator\s*[=!<>]=?|[()\[\]]|[=!<>]=|=', head):
        t = m.group(0)
        if t in '([':
            depth += 1
        elif t in ')]':
            depth -= 1
        elif t == '=' and depth == 0:
            return True
    return False


class Decl:
    def __init__(self, name, line, end_line, params, scope, lo, hi, body):
        self.name, self.line, self.end_line, self.params = name, line, end_line, params
        self.scope, self.lo, self.hi, self.body = scope, lo, hi, body

    def qualified(self):
        return '::'.join(self.scope + [self.name]) if '::' not in self.name else self.name


def declarations(code):
    """The functions declared or defined at namespace and class scope: Decl with the name, the line of
    the name, the line of the closing brace (or ';'), the parameter text, the enclosing class names, the
    offsets the statement spans (from the end of the one before) and whether it has a body. Raises
    ValueError on unbalanced braces."""
    decls = []
    line_at = LineIndex(code)

    def walk(lo, hi, scope):
        head_start = lo
        i = lo
        while i < hi:
            c = code[i]
            if c == ';':
                head_start = past_macros(code, head_start, i)
                head = code[head_start:i]
                call = first_call(head)
                if call and not re.match(r'\s*(?:using|typedef|friend\s+class|static_assert)\b', head):
                    name, open_, close = call
                    decls.append(Decl(name, line_at(head_start + open_), line_at(i), head[open_ + 1:close - 1],
                                      scope, head_start, i, False))
                head_start = i + 1
            elif c == '}':
                raise ValueError(line_at(i))
            elif c == ':' and re.fullmatch(r'\s*(?:public|private|protected)\s*', code[head_start:i]):
                head_start = i + 1
            elif c == '{':
                head_start = past_macros(code, head_start, i)
                end = matching(code, i)
                if end < 0 or end >= hi:
                    raise ValueError(line_at(i))
                head = code[head_start:i]
                bare = re.sub(r'^\s*(?:template\s*<[^{]*?>\s*)?', '', head)
                bare = re.sub(r'^(?:\[\[[^\]]*\]\]\s*)+', '', bare)
                kind = re.match(r'(?:inline\s+)?(namespace|extern|class|struct|union|enum)\b\s*(?:class\s+|struct\s+)?'
                                r'(?:\[\[[^\]]*\]\]\s*)?(\w*)', bare)
                call = first_call(head)
                if kind and kind.group(1) in ('namespace', 'extern') and '(' not in bare:
                    walk(i + 1, end, scope)
                elif kind and kind.group(1) in ('class', 'struct', 'union') and \
                        (call is None or bare.find('(') > bare.find(kind.group(1))) and \
                        not re.search(r'\)\s*(?:const\s*)?$', bare.strip()):
                    walk(i + 1, end, scope + [kind.group(2) or '(anonymous)'])
                elif call and not (kind and kind.group(1) == 'enum') and not top_level_assign(head[:call[1]]):
                    name, open_, close = call
                    after = head[close:]
                    if re.search(r'(?<!:):(?!:)', after):
                        # A constructor: skip the member initialisers given in braces to reach the body.
                        while True:
                            k = i - 1
                            while k > head_start and code[k] in ' \t\n':
                                k -= 1
                            if not (code[k].isalnum() or code[k] in '_>'):
                                break
                            i = end + 1
                            while i < hi and code[i] != '{':
                                if code[i] in ';}':
                                    raise ValueError(line_at(i))
                                i += 1
                            if i >= hi:
                                raise ValueError(line_at(head_start))
                            end = matching(code, i)
                            if end < 0 or end >= hi:
                                raise ValueError(line_at(i))
                    decls.append(Decl(name, line_at(head_start + open_), line_at(end), head[open_ + 1:close - 1],
                                      scope, head_start, end, True))
                i = end
                head_start = end + 1
                # "struct X {...} x;" and "enum {...};" end at their ';'
                rest = re.match(r'[^;{}()]*;', code[end + 1:hi])
                if rest and not (call and not kind):
                    i = end + rest.end()
                    head_start = i + 1
            i += 1

    walk(0, len(code), [])
    return decls


MACRO_LINE = re.compile(r'\s*[A-Z][A-Z0-9_]*\s*\([^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*\)[ \t]*\n')


def past_macros(code, lo, hi):
    """Where the statement in code[lo:hi] starts once the macro calls on lines of their own before it
    (KX_DEFINE(x) without a ';') are passed over; a macro call that the statement opens with (TEST(a, b)
    before its body) stays."""
    while True:
        m = MACRO_LINE.match(code, lo, hi)
        if not m or not code[m.end():hi].strip():
            return lo
        lo = m.end()


class LineIndex:
    def __init__(self, text):
        self.starts = [0] + [m.end() for m in re.finditer('\n', text)]

    def __call__(self, offset):
        lo, hi = 0, len(self.starts)
        while lo + 1 < hi:
            mid = (lo + hi) // 2
            if self.starts[mid] <= offset:
                lo = mid
            else:
                hi = mid
        return lo + 1


def shown_name(d):
    base = d.name.split('::')[-1]
    if base in TEST_MACROS:
        return f'{base}({re.sub(chr(92) + "s+", " ", d.params.strip())})'
    return d.qualified()


# ---- the tree

def tree_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
        rel_dir = '' if rel_dir == '.' else rel_dir
        dirnames[:] = sorted(d for d in dirnames if not (d.startswith('.') or d.startswith('build') or
                                                          (rel_dir == '' and d in SKIP_TOP)))
        for name in sorted(filenames):
            if name.endswith(SOURCE) or name == 'CMakeLists.txt':
                yield (f'{rel_dir}/{name}' if rel_dir else name), os.path.join(dirpath, name)


def is_test(rel):
    return 'tests' in rel.split('/')[:-1]


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def slot_headers(root, order, deps):
    """The headers an upward slot may be declared in: those of the layer folders that some other layer
    uses, outside their tests/, fuzz/ and bench/."""
    used = {d for folder in order for d in deps[folder][0]}
    for rel, path in tree_files(root):
        parts = rel.split('/')
        if not rel.endswith(HEADER) or {'tests', 'fuzz', 'bench'} & set(parts[:-1]):
            continue
        folder = owner(rel, order)
        if folder and folder in used:
            yield rel, path


def callable_names(texts):
    """The names the headers declare as function pointers or std::function, and the classes with a pure
    virtual function (interfaces)."""
    callables, interfaces = set(), set()
    for code in texts:
        for m in re.finditer(r'\busing\s+(\w+)\s*=\s*([^;]*);', code):
            if re.search(r'\(\s*\*\s*\)|std::function\s*<|\(\s*&\s*\)', m.group(2)):
                callables.add(m.group(1))
        for m in re.finditer(r'\btypedef\b[^;]*?\(\s*\*\s*(\w+)\s*\)\s*\(', code):
            callables.add(m.group(1))
        for m in re.finditer(r'\b(?:class|struct)\s+(\w+)[^;{()]*\{', code):
            end = matching(code, m.end() - 1)
            if end > 0 and re.search(r'\)\s*(?:const\s*)?(?:noexcept\s*)?=\s*0\s*;', code[m.end():end]):
                interfaces.add(m.group(1))
    return callables, interfaces


def takes_callback(params, callables, interfaces):
    if re.search(r'\(\s*\*|std::function\s*<', params):
        return True
    for m in IDENT.finditer(params):
        word = m.group(0)
        if word in callables:
            return True
        if word in interfaces and re.match(r'\s*(?:const\s*)?[*&]', params[m.end():]):
            return True
    return False


def readme_slots(root):
    """The names in backticks in the first column of the README's "Upward interfaces" table, or None when
    the section is missing."""
    path = os.path.join(root, 'README.md')
    if not os.path.exists(path):
        return None
    names, level = set(), None
    for line in read(path).splitlines():
        h = re.match(r'(#+)\s+(.*?)\s*$', line)
        if h:
            if level is not None and len(h.group(1)) <= level:
                break
            if h.group(2).lower() == 'upward interfaces':
                level = len(h.group(1))
            continue
        if level is None or not line.lstrip().startswith('|'):
            continue
        cells = line.strip().strip('|').split('|')
        if cells and not re.fullmatch(r'\s*:?-+:?\s*', cells[0]):
            for name in re.findall(r'`([^`]+)`', cells[0]):
                m = re.match(r'[\w:~]+', name)
                if m:
                    names.add(m.group(0))
    return names if level is not None else None


def marked(d, code, comments, line_at, pattern):
    """Whether a comment on the statement's lines, or in the comment lines just above it, matches."""
    text = code[d.lo:d.hi]
    first = line_at(d.lo + len(text) - len(text.lstrip()))
    last = line_at(d.hi)
    lines = code.split('\n')
    above = first - 1
    while above >= 1 and above in comments and not lines[above - 1].strip():
        above -= 1
    return any(pattern.search(c) for n in range(above + 1, last + 1) for c in comments.get(n, []))


def read_pending(path):
    """{key: line number} of the pending list."""
    keys = {}
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if line:
                keys[re.sub(r'\s+', ' ', line)] = n
    return keys


def main():
    args = sys.argv[1:]
    pending_path = None
    if len(args) >= 2 and args[0] == '--pending':
        pending_path, args = args[1], args[2:]
    root = args[0] if args else '.'
    pending = read_pending(pending_path) if pending_path else {}
    excesses = []
    problems = excesses
    files = functions = 0
    for rel, path in tree_files(root):
        files += 1
        text = read(path)
        lines = len(text.splitlines())
        limit = TEST_FILE_LIMIT if is_test(rel) else FILE_LIMIT
        if lines > limit:
            what = 'a test file' if is_test(rel) else 'a source file'
            problems.append((f'{rel}:1: {lines} lines, over the {limit:,} of {what}: split it by theme', rel))
        if not rel.endswith(CPP):
            continue
        code, _ = stripped(text)
        try:
            decls = declarations(code)
        except ValueError as e:
            problems.append((f'{rel}:{e}: braces do not match here, the function scan cannot read the file', None))
            continue
        for d in decls:
            if not d.body:
                continue
            functions += 1
            length = d.end_line - d.line + 1
            if length > FUNCTION_LIMIT:
                problems.append((f'{rel}:{d.line}: {shown_name(d)} is {length} lines, over the {FUNCTION_LIMIT} '
                                 f'of a function: split it into named steps', f'{rel} {shown_name(d)}'))

    problems, waiting = [], []
    for text, key in excesses:
        if key in pending:
            waiting.append(text)
            del pending[key]
        else:
            problems.append(text)
    for key, n in pending.items():
        problems.append(f'{pending_path}:{n}: "{key}" is within its ceiling now (or gone): drop the line')
    order, deps, _, bad = read_layers(root)
    problems += bad
    headers = []
    for rel, path in slot_headers(root, order, deps):
        code, comments = stripped(read(path))
        headers.append((rel, code, comments))
    callables, interfaces = callable_names([code for _, code, _ in headers])
    listed = readme_slots(root)
    slots = []
    for rel, code, comments in headers:
        try:
            decls = declarations(code)
        except ValueError:
            continue  # reported above
        line_at = LineIndex(code)
        for d in decls:
            if marked(d, code, comments, line_at, NOT_SLOT):
                continue
            if marked(d, code, comments, line_at, SLOT):
                slots.append((rel, d))
            elif not d.scope and SLOT_VERB.search(d.name) and takes_callback(d.params, callables, interfaces):
                problems.append(f'{rel}:{d.line}: {d.qualified()} installs a callable or an interface but is not '
                                f'marked: say "upward slot" (and list it in README.md) or "not an upward slot" '
                                f'with the reason, in a comment on its declaration')
    if listed is None and slots:
        problems.append('README.md:1: no section "Upward interfaces" with the table of upward slots')
        listed = set()
    for rel, d in slots:
        name = d.qualified()
        if name not in listed:
            problems.append(f'{rel}:{d.line}: upward slot {name} is not in the table of README.md\'s '
                            f'"Upward interfaces" (first column, in backticks)')
    for p in waiting:
        print('pending: ' + p)
    for p in problems:
        print(p)
    print(f'ceiling check: {files} files, {functions} functions, {len(slots)} upward slots, '
          f'{len(waiting)} pending, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

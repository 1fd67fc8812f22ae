#!/usr/bin/env python3
"""Lists the mutable globals of the tree, and checks them against the allow-list.

What it counts, in every .h/.hpp/.cpp/.cc file of the layer folders that layers.txt names (each folder's
tests/, fuzz/ and bench/ are left out, and so are bench/, tools/, cmake/, data/ and the build folders):

  namespace  a variable defined at namespace scope (global, named or unnamed namespace, `static` or `inline`
             or plain), whatever its linkage; `extern` declarations without an initialiser are not
             definitions and are skipped, the definition elsewhere is counted;
  member     a `static` data member declared in a class, struct or union (counted where the class declares
             it; its out-of-class definition `T Kx...::name = ...;` is not counted a second time);
  local      a `static` or `thread_local` variable declared inside a function body (or a lambda body);

when the variable is NOT one of these:

  - const: `constexpr`, `constinit const`, or `const` that applies to the object itself (a `const char*`
    is a mutable pointer and counts; `const char* const` does not);
  - a reference (it cannot be re-seated; the object it names is counted where it is defined);
  - a `std::once_flag` (one-time initialisation of data that is immutable afterwards; the data it guards
    is counted unless it is const);
  - a `thread_local` whose declaration says, in a comment on its line or in the comment lines just
    above it, "per-call": scratch that lives for one call (a buffer a function returns into, a recursion depth
    that the same call restores, the pointer to the context of the call in progress).

So mutexes, atomics, caches, registries and lazily filled tables count unless they are const; the kind of
each is given in the allow-list. The scanner reads the source itself (comments, strings and preprocessor
lines removed, braces tracked into namespace, class, function and initialiser scopes), so a global made
by a macro expansion is not seen. Unbalanced braces in a file are reported and fail the run.

Output: one line "path:line: kind name" per global, sorted by path, line and name; then "N mutable
globals". The name is qualified by the class and the function it is declared in (`KxFoo::Bar::sCache`,
unnamed namespaces left out), and with the path it is the key of the allow-list.

Use:
  list-globals.py [--root TREE]                    list
  list-globals.py [--root TREE] --check LIST       exit 1 when a global is not on LIST, a line of LIST
                                                   names no global, or a line has no reason (each line:
                                                   "path name  # kind: reason")
  list-globals.py [--root TREE] --update LIST      rewrite LIST from the tree, keeping the reasons of the
                                                   lines that remain; a new global gets the reason "TO CLASSIFY"
"""
import argparse
import os
import re
import sys

from qrlayers import read_layers

SOURCE = ('.h', '.hpp', '.cpp', '.cc')
SKIP_DIRS = {'tests', 'fuzz', 'bench', '.git'}
NEW_REASON = 'TO CLASSIFY'

TOKEN = re.compile(
    r'''(?P<id>[A-Za-z_][A-Za-z_0-9]*)
      | (?P<num>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.'])*)
      | (?P<str>\x01)
      | (?P<punct>::|->\*|->|\.\.\.|<<=|>>=|&&|\|\||[-+*/%^&|<>=!]=|\+\+|--|<<|\[\[|\]\]|[{}()\[\];,:?.<>=!~+\-*/%^&|#@$\\])
      | (?P<ws>\s+)''', re.X)


def comment_end(text, i):
    """Where a comment that starts at i ends (its line break or the text's end for "//"), or -1 when
    none starts there."""
    if text.startswith('//', i):
        j = text.find('\n', i)
        return len(text) if j < 0 else j
    if text.startswith('/*', i):
        j = text.find('*/', i + 2)
        return len(text) if j < 0 else j + 2
    return -1


def take_comment(text, i, j, line, out, comments):
    """Records the comment text[i:j] on its first line, keeps its line breaks in out, and returns the
    line number after it."""
    chunk = text[i:j]
    comments.setdefault(line, []).append(chunk)
    out.append('\n' * chunk.count('\n'))
    return line + chunk.count('\n')


def blank_source(text):
    """The text with comments, string and character literals and preprocessor lines removed, line breaks
    kept (a literal becomes the marker \\x01). Returns the text and, per line, the comments found on it."""
    out, comments = [], {}
    i, n, line = 0, len(text), 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == '\n':
            out.append(c)
            line += 1
            i += 1
            at_line_start = True
            continue
        if at_line_start and c in ' \t':
            out.append(c)
            i += 1
            continue
        if at_line_start and c == '#':
            # A preprocessor line, with its continuations.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append('\n')
                    line += 1
                    i += 2
                    continue
                j = comment_end(text, i)
                if j >= 0:
                    line = take_comment(text, i, j, line, out, comments)
                    i = j
                    continue
                i += 1
            continue
        at_line_start = False
        j = comment_end(text, i)
        if j >= 0:
            line = take_comment(text, i, j, line, out, comments)
            i = j
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            end = text.find(')' + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('\x01' + '\n' * text.count('\n', i, end))
            line += text.count('\n', i, end)
            i = end
            continue
        if c in '"\'':
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] in "_'."):
                k -= 1
            if c == "'" and k < i and text[k].isdigit():
                # A digit separator (1'000'000).
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append('\x01')
            i = j + 1
            continue
        out.append(c)
        i += 1
    return ''.join(out), comments


def tokenize(text):
    tokens, line, pos = [], 1, 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            tokens.append((text[pos], line))
            pos += 1
            continue
        s = m.group(0)
        if m.lastgroup == 'ws':
            line += s.count('\n')
        else:
            tokens.append((s, line))
        pos = m.end()
    return tokens


IDENT = re.compile(r'[A-Za-z_][A-Za-z_0-9]*$')
MACRO = re.compile(r'[A-Z][A-Z0-9_]*[A-Z0-9]$')
PAREN_KEYWORDS = {'decltype', 'alignas', '__attribute__', 'sizeof', 'noexcept', 'alignof', 'typeof',
                  '__declspec', 'requires'}
NOT_VARIABLE_HEAD = {'using', 'typedef', 'friend', 'static_assert', 'namespace', 'concept', 'asm',
                     'return', 'operator'}
SPECIFIERS = {'static', 'inline', 'extern', 'thread_local', 'constinit', 'mutable', 'volatile', 'register'}
OPEN, CLOSE = {'(': ')', '[': ']', '{': '}'}, {')', ']', '}'}


class Global:
    def __init__(self, path, line, kind, name, thread_local, per_call):
        self.path, self.line, self.kind, self.name = path, line, kind, name
        self.thread_local, self.per_call = thread_local, per_call

    def key(self):
        return (self.path, self.name)


def split_top(tokens, sep):
    """Splits a token list at separators outside (), [], {} and template brackets."""
    parts, cur, depth, angle = [], [], 0, 0
    for t in tokens:
        s = t[0]
        if s in OPEN:
            depth += 1
        elif s in CLOSE:
            depth -= 1
        elif depth == 0 and s == '<' and cur and IDENT.match(cur[-1][0]):
            angle += 1
        elif depth == 0 and s == '>' and angle:
            angle -= 1
        elif depth == 0 and s == '>>' and angle:
            angle = max(0, angle - 2)
        if s == sep and depth == 0 and angle == 0:
            parts.append(cur)
            cur = []
        else:
            cur.append(t)
    parts.append(cur)
    return parts


def declarator(tokens):
    """For the tokens of one declaration (specifiers and one declarator, initialiser included), answers
    (name, line, is_const, is_reference), or None when it declares no variable (a function, a type)."""
    # The part before the initialiser: up to a top-level '=', or a '{' that follows the name.
    depth, angle, head = 0, 0, []
    i = 0
    while i < len(tokens):
        s = tokens[i][0]
        if depth == 0 and angle == 0 and s in ('=', '{', ':'):
            if s == ':' and any(t[0] == '(' for t in head):
                break
            break
        if s in OPEN:
            depth += 1
        elif s in CLOSE:
            depth -= 1
        elif depth == 0 and s == '<' and head and (IDENT.match(head[-1][0]) or head[-1][0] == '>'):
            angle += 1
        elif depth == 0 and s == '>' and angle:
            angle -= 1
        elif depth == 0 and s == '>>' and angle:
            angle = max(0, angle - 2)
        head.append(tokens[i])
        i += 1
    # Drop attributes and the parenthesised arguments of decltype and its kind; drop template arguments.
    flat, j = [], 0
    while j < len(head):
        s = head[j][0]
        if s == '[[':
            while j < len(head) and head[j][0] != ']]':
                j += 1
            j += 1
            continue
        if s in PAREN_KEYWORDS and j + 1 < len(head) and head[j + 1][0] == '(':
            j = skip_group(head, j + 1)
            continue
        if s == '<' and flat and (IDENT.match(flat[-1][0]) or flat[-1][0] == 'template'):
            d, k = 0, j
            while k < len(head):
                if head[k][0] == '<':
                    d += 1
                elif head[k][0] == '>':
                    d -= 1
                elif head[k][0] == '>>':
                    d -= 2
                elif head[k][0] in OPEN:
                    k = skip_group(head, k) - 1
                if d <= 0:
                    break
                k += 1
            flat.append(('<>', head[j][1]))
            j = k + 1
            continue
        flat.append(head[j])
        j += 1
    if not flat:
        return None
    # A pointer to a function or an array: ( * name ) ( ... ) or ( * name ) [ ... ].
    for k in range(len(flat) - 3):
        if flat[k][0] == '(' and flat[k + 1][0] in ('*', '&', '&&') or flat[k][0] == '(' and \
                k + 3 < len(flat) and IDENT.match(flat[k + 1][0]) and flat[k + 2][0] == '::' and \
                flat[k + 3][0] == '*':
            while flat[k + 1][0] != '*' and flat[k + 1][0] not in ('&', '&&'):
                k += 1
            m = k + 2
            is_const = False
            while m < len(flat) and flat[m][0] in ('const', 'volatile'):
                is_const = is_const or flat[m][0] == 'const'
                m += 1
            if m + 1 < len(flat) and IDENT.match(flat[m][0]) and flat[m + 1][0] == ')':
                return flat[m][0], flat[m][1], is_const, flat[k + 1][0] != '*'
        if flat[k][0] == '(':
            break  # only the first parenthesis can hold the declarator
    # Where the declarator's name is: the last identifier before a top-level '(' or '[' or the end.
    end = len(flat)
    for k, t in enumerate(flat):
        if t[0] in ('(', '['):
            end = k
            break
    if end < len(flat) and flat[end][0] == '(':
        args = flat[end + 1:]
        if not looks_like_constructor_arguments(args):
            return None  # a function declaration
    name_at = None
    for k in range(end - 1, -1, -1):
        s = flat[k][0]
        if IDENT.match(s) and s not in ('const', 'volatile', 'constexpr', 'override', 'final'):
            name_at = k
            break
    if name_at is None or name_at == 0:
        return None  # no type before the name: an expression or a macro
    name = flat[name_at][0]
    if name in SPECIFIERS or name in ('int', 'char', 'bool', 'double', 'float', 'long', 'short', 'unsigned',
                                      'signed', 'void', 'auto', 'struct', 'class', 'enum', 'union'):
        return None
    if flat[name_at - 1][0] == '::':
        return None  # a qualified name: the definition of a class's static member or an operator
    if flat[name_at - 1][0] in ('.', '->'):
        return None
    if flat[name_at - 1][0] == 'operator' or name == 'operator':
        return None
    before = [t[0] for t in flat[:name_at]]
    if not any(IDENT.match(b) or b == '<>' for b in before if b not in SPECIFIERS):
        return None
    if before and before[0] in ('return', 'delete', 'throw', 'co_return', 'goto', 'case'):
        return None
    is_ref = bool(before) and before[-1] in ('&', '&&')
    stars = [k for k, b in enumerate(before) if b == '*']
    if 'constexpr' in before:
        is_const = True
    elif stars:
        is_const = 'const' in before[stars[-1] + 1:]
    else:
        is_const = 'const' in before
    return name, flat[name_at][1], is_const, is_ref


def looks_like_constructor_arguments(args):
    """After a declarator name, '(' starts either a parameter list (a function) or constructor arguments
    (a variable). Constructor arguments here start with a literal, an operator or a call."""
    if not args or args[0][0] == ')':
        return False
    first = args[0][0]
    if first in ('\x01', 'nullptr', 'true', 'false', '&', '-', '!', '~', '{', '[') or first[0].isdigit():
        return True
    if first in ('const', 'volatile', 'unsigned', 'signed', 'int', 'char', 'bool', 'double', 'float', 'long',
                 'short', 'void', 'auto', 'struct', 'class', 'typename', '...'):
        return False
    # name(...) or name.member: an expression; "Type name" or "Type&": a parameter.
    if len(args) > 1 and IDENT.match(first) and args[1][0] in ('(', '.', '->', '+', '-', '/', '|'):
        return True
    return False


def skip_group(tokens, k):
    """Index just after the bracket group that opens at tokens[k]."""
    depth = 0
    while k < len(tokens):
        s = tokens[k][0]
        if s in OPEN:
            depth += 1
        elif s in CLOSE:
            depth -= 1
            if depth == 0:
                return k + 1
        k += 1
    return k


class Scanner:
    def __init__(self, path, text):
        self.path = path
        blanked, self.comments = blank_source(text)
        self.lines = blanked.split('\n')
        self.tokens = tokenize(blanked)
        self.found = []
        self.problems = []

    def per_call(self, line):
        """Whether the comment on the declaration's line, or the comment lines just above it, say
        "per-call"."""
        block = list(self.comments.get(line, []))
        ln = line - 1
        while ln >= 1 and ln in self.comments and not self.lines[ln - 1].strip():
            block.extend(self.comments[ln])
            ln -= 1
        return any('per-call' in c.lower() for c in block)

    def record(self, decl_tokens, kind, qual, thread_local):
        words = {t[0] for t in decl_tokens}
        if 'once_flag' in words:
            return
        parts = split_top(decl_tokens, ',')
        first = declarator(parts[0])
        if first is None:
            return
        spec = []
        for t in parts[0]:
            if t[0] == first[0] and t[1] == first[1]:
                break
            spec.append(t)
        while spec and spec[-1][0] in ('*', '&', '&&', 'const', '('):
            spec.pop()
        tl = thread_local or 'thread_local' in words
        for n, part in enumerate(parts):
            d = first if n == 0 else declarator(spec + part) if part else None
            if d is None:
                continue
            name, line, is_const, is_ref = d
            if is_const or is_ref:
                continue
            self.found.append(Global(self.path, line, kind, '::'.join(qual + [name]), tl,
                                     tl and self.per_call(line)))

    def scan(self):
        toks = self.tokens
        # Scope stack entries: (kind, name) with kind in namespace, class, function, init, enum.
        stack = [('namespace', '')]
        stmt = []
        i = 0
        while i < len(toks):
            s, line = toks[i]
            top = stack[-1][0]
            if top == 'function':
                # Inside a body only static and thread_local declarations matter.
                if s == '{':
                    stack.append(('function', None))
                elif s == '}':
                    stack.pop()
                elif s in ('static', 'thread_local') and (i == 0 or toks[i - 1][0] in (';', '{', '}', ':', ')')):
                    j = i
                    depth = 0
                    decl = []
                    while j < len(toks):
                        t = toks[j][0]
                        if t in OPEN:
                            depth += 1
                        elif t in CLOSE:
                            if depth == 0:
                                break
                            depth -= 1
                        elif t == ';' and depth == 0:
                            break
                        decl.append(toks[j])
                        j += 1
                    self.record(decl, 'local', self.qualifier(stack), 'thread_local' in [d[0] for d in decl])
                    i = j
                    continue
                i += 1
                continue
            if top in ('enum', 'init'):
                if s in ('{', '(', '['):
                    stack.append(('init' if top == 'init' else 'enum', None))
                elif s in ('}', ')', ']'):
                    stack.pop()
                    if stack[-1][0] not in ('init', 'enum'):
                        stmt.append((s, line))
                        if top == 'enum':
                            stmt = []
                        i += 1
                        continue
                elif top == 'init' and s == '{' and False:
                    pass
                if top == 'init':
                    stmt.append((s, line))
                i += 1
                continue
            # namespace or class scope
            if not stmt and s in ('public', 'private', 'protected') and i + 1 < len(toks) and toks[i + 1][0] == ':':
                i += 2
                continue
            if not stmt and MACRO.match(s) and i + 1 < len(toks) and toks[i + 1][0] == '(':
                j = skip_group(toks, i + 1)
                if j < len(toks) and toks[j][0] == ';':
                    j += 1
                if j >= len(toks) or toks[j][0] not in ('{', '=', ':'):
                    i = j
                    continue
            if s == ';':
                self.statement(stmt, stack)
                stmt = []
                i += 1
                continue
            if s == '}':
                if stmt:
                    self.statement(stmt, stack)
                    stmt = []
                if len(stack) == 1:
                    self.problems.append(f'{self.path}:{line}: unbalanced closing brace')
                    i += 1
                    continue
                kind = stack.pop()[0]
                i += 1
                if kind == 'class':
                    # struct X { ... } name;  declares variables of the type
                    stmt = [('struct', line), ('<body>', line)]
                    if i < len(toks) and toks[i][0] == ';':
                        stmt = []
                        i += 1
                continue
            if s in ('(', '['):
                j = skip_group(toks, i)
                stmt.extend(toks[i:j])
                i = j
                continue
            if s == '{':
                kind = self.brace_kind(stmt)
                if kind == 'init':
                    stmt.append((s, line))
                    stack.append(('init', None))
                elif kind in ('namespace', 'class', 'enum'):
                    stack.append((kind, self.scope_name(stmt, kind)))
                    stmt = []
                else:
                    stack.append(('function', self.function_name(stmt)))
                    stmt = []
                i += 1
                continue
            stmt.append((s, line))
            i += 1
        if len(stack) != 1:
            self.problems.append(f'{self.path}: {len(stack) - 1} unclosed braces')
        return self.found

    @staticmethod
    def qualifier(stack):
        return [n for k, n in stack[1:] if n and k in ('class', 'function', 'namespace')]

    @staticmethod
    def strip_template(stmt):
        words = [t[0] for t in stmt]
        while words and words[0] == 'template':
            k = 1
            if k < len(words) and words[k] == '<':
                d = 0
                while k < len(words):
                    if words[k] == '<':
                        d += 1
                    elif words[k] == '>':
                        d -= 1
                    elif words[k] == '>>':
                        d -= 2
                    k += 1
                    if d <= 0:
                        break
            words = words[k:]
        while words and words[0] == '[[':
            words = words[words.index(']]') + 1:] if ']]' in words else []
        if words and words[0] == 'requires':
            # A constraint before a class template: the class follows.
            for k, w in enumerate(words):
                if w in ('class', 'struct', 'union'):
                    words = words[k:]
                    break
        return words

    def brace_kind(self, stmt):
        words = self.strip_template(stmt)
        if not words:
            return 'function' if not stmt else 'init'
        if words[0] == 'namespace' or words[0] == 'inline' and len(words) > 1 and words[1] == 'namespace':
            return 'namespace'
        if words[0] == 'extern' and len(words) == 2 and words[1] == '\x01':
            return 'namespace'
        if words[0] == 'enum':
            return 'enum'
        words = self.without_template_arguments(words)
        top_eq = '=' in self.top_level(words)
        if words[0] in ('class', 'struct', 'union') and not top_eq and '(' not in words:
            return 'class'
        if words[0] in ('typedef',) and words[1:2] and words[1] in ('struct', 'union', 'class'):
            return 'class'
        if words[0] == 'typedef' and words[1:2] == ['enum']:
            return 'enum'
        if top_eq:
            return 'init'
        if '(' in words:
            # A constructor's initialiser list: ") : a(x), b{y} {" - the braces after a member name initialise it.
            top = self.top_level(words)
            if ':' in top and top.index(':') > 0 and ')' in words[:words.index(':') + 1] and words[-1] not in (
                    ')', '}', 'const', 'noexcept', 'override', 'final', 'mutable'):
                return 'init'
            return 'function'
        if words[-1] in ('const', 'override', 'final', 'noexcept', 'mutable', ')'):
            return 'function'
        return 'init'

    @staticmethod
    def without_template_arguments(words):
        """The words with each template argument list after a name (std::atomic<void (*)()>) left out."""
        out, k = [], 0
        while k < len(words):
            w = words[k]
            if w == '<' and out and IDENT.match(out[-1]) and out[-1] != 'operator':
                d, m = 0, k
                while m < len(words):
                    if words[m] == '<':
                        d += 1
                    elif words[m] == '>':
                        d -= 1
                    elif words[m] == '>>':
                        d -= 2
                    elif words[m] in (';', '{', '='):
                        break
                    if d <= 0:
                        break
                    m += 1
                if d <= 0:
                    out.append('<>')
                    k = m + 1
                    continue
            out.append(w)
            k += 1
        return out

    @staticmethod
    def top_level(words):
        out, depth = [], 0
        for w in words:
            if w in OPEN:
                depth += 1
            elif w in CLOSE:
                depth -= 1
            elif depth == 0:
                out.append(w)
        return out

    def scope_name(self, stmt, kind):
        words = self.strip_template(stmt)
        if kind == 'namespace':
            names = [w for w in words[1:] if IDENT.match(w) and w != 'namespace']
            return '::'.join(names) if names else None
        if kind == 'class':
            for k, w in enumerate(words[1:], 1):
                if w in ('final', ':'):
                    break
                if IDENT.match(w) and w not in ('alignas',) and not MACRO.match(w):
                    name = w
                    if k + 1 < len(words) and words[k + 1] == '::':
                        continue
                    return name
            return None
        return None

    def function_name(self, stmt):
        words = [t[0] for t in stmt]
        if '(' not in words:
            return None
        k = words.index('(')
        # operator(), operator== ...
        if 'operator' in words[:k + 1]:
            o = words.index('operator')
            return 'operator' + ''.join(words[o + 1:k if words[o + 1] != '(' else k + 2])
        if k == 0 or not IDENT.match(words[k - 1]):
            return None
        name = [words[k - 1]]
        m = k - 2
        while m >= 1 and words[m] == '::' and IDENT.match(words[m - 1]):
            name.insert(0, words[m - 1])
            m -= 2
        if m >= 0 and words[m] == '~':
            name[-1] = '~' + name[-1]
        return '::'.join(name)

    def statement(self, stmt, stack):
        if not stmt:
            return
        words = self.strip_template(stmt)
        if not words or words[0] in NOT_VARIABLE_HEAD or words[0] == 'enum':
            return
        first = stmt[0][0]
        if first == 'template' and stmt[1:2] and stmt[1][0] != '<' or first == 'extern' and \
                stmt[1:2] and stmt[1][0] == 'template':
            return  # an explicit instantiation
        kind = stack[-1][0]
        if words[0] == 'extern' and '=' not in words:
            return
        if words[0] in ('class', 'struct', 'union', 'enum') and len(words) <= 3 and '=' not in words:
            return  # a forward declaration
        if words[:2] == ['struct', '<body>']:
            stmt = [t for t in stmt if t[0] != '<body>']
            stmt[0] = ('KxANON', stmt[0][1])
        if kind == 'class':
            if 'static' not in words[:max(1, words.index('(') if '(' in words else len(words))]:
                return
            self.record(stmt, 'member', self.qualifier(stack), 'thread_local' in words)
        else:
            self.record(stmt, 'namespace', self.qualifier(stack), 'thread_local' in words)


def layer_folders(root):
    """The layer folders that exist (planned ones have no folder yet)."""
    order, _, planned, _ = read_layers(root)
    return [f for f in order if f not in planned]


def scan_tree(root):
    found, problems = [], []
    for folder in layer_folders(root):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
            for fn in sorted(filenames):
                if not fn.endswith(SOURCE):
                    continue
                full = os.path.join(dirpath, fn)
                rel = os.path.relpath(full, root).replace(os.sep, '/')
                with open(full, encoding='utf-8', errors='replace') as f:
                    sc = Scanner(rel, f.read())
                found.extend(sc.scan())
                problems.extend(sc.problems)
    counted = [g for g in found if not g.per_call]
    counted.sort(key=lambda g: (g.path, g.line, g.name))
    # Keys must be unique: a second global of the same name in one file gets "#2".
    seen = {}
    for g in counted:
        k = g.key()
        seen[k] = seen.get(k, 0) + 1
        if seen[k] > 1:
            g.name += f'#{seen[k]}'
    return counted, problems


def read_list(path):
    entries = {}
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            m = re.match(r'(\S+) (\S+)(?:\s+#\s*(.*))?$', line.strip())
            if not m:
                raise SystemExit(f'{path}:{n}: expected "path name  # kind: reason"')
            entries[(m.group(1), m.group(2))] = ((m.group(3) or '').strip(), n)
    return entries


HEADER = """\
# The mutable globals the tree is allowed to have, one a line: "path name  # kind: reason", sorted by
# path and name. tools/list-globals.py --check reads it (ctest tools.GlobalsListed); after a change that
# adds or removes one, run "python3 tools/list-globals.py --update tools/globals-allowed.txt" and give
# each new line its kind and reason (a new line reads "TO CLASSIFY").
# The kinds: "named" (a single instance the design names), "registry" (a table or upward hook that a
# higher layer or the start-up fills), "cache" (built on demand, the same answer whenever built),
# "per-thread" (state of a thread for its lifetime). Scratch of one call is thread_local and marked
# "per-call" in the source, and is not listed. Left as they are, each line saying why: "per-read" (state
# of the read in progress that code below the reader consults without a context), "seam" (a switch for
# tests that is not a parameter yet).
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    g = ap.add_mutually_exclusive_group()
    g.add_argument('--check', metavar='LIST')
    g.add_argument('--update', metavar='LIST')
    args = ap.parse_args()
    root = os.path.normpath(args.root)
    found, problems = scan_tree(root)
    for p in problems:
        print(p, file=sys.stderr)
    if args.check:
        allowed = read_list(args.check)
        have = {g.key(): g for g in found}
        bad = 0
        for g in found:
            if g.key() not in allowed:
                print(f'{g.path}:{g.line}: new mutable global {g.name} ({g.kind}): make it const, move it into '
                      f'the object it belongs to, or add it to {args.check} with its kind')
                bad += 1
            elif not allowed[g.key()][0] or allowed[g.key()][0] == NEW_REASON:
                print(f'{args.check}:{allowed[g.key()][1]}: {g.name} has no kind and reason yet')
                bad += 1
        for k, (reason, n) in sorted(allowed.items(), key=lambda e: e[1][1]):
            if k not in have:
                print(f'{args.check}:{n}: {k[0]} {k[1]} is listed but is no mutable global now: remove the line')
                bad += 1
        print(f'{len(found)} mutable globals, {len(allowed)} allowed, {bad} problems')
        return 1 if bad or problems else 0
    if args.update:
        allowed = read_list(args.update) if os.path.exists(args.update) else {}
        with open(args.update, 'w', encoding='utf-8') as f:
            f.write(HEADER)
            for g in sorted(found, key=lambda g: g.key()):
                reason = allowed.get(g.key(), (NEW_REASON, 0))[0] or NEW_REASON
                f.write(f'{g.path} {g.name}  # {reason}\n')
        fresh = sum(1 for g in found if g.key() not in allowed)
        print(f'{len(found)} mutable globals written to {args.update}, {fresh} new ("{NEW_REASON}")')
        return 1 if problems else 0
    for g in found:
        tl = ' thread_local' if g.thread_local else ''
        print(f'{g.path}:{g.line}: {g.kind}{tl} {g.name}')
    print(f'{len(found)} mutable globals')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

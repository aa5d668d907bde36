#!/usr/bin/env python3
"""Real source files of every semantic language through the built kestrany.

For a bounded, seeded sample of files per language, each file is compared
  * with itself: must be identical (exit 0);
  * with five copies, each with one identifier or number of a code line
    (outside comments and strings) changed: each must differ (exit 1), and
    the unified output of the first must turn the file into that copy;
  * with a copy in which two lines are edited, a declaration, a member of one
    or a few statement lines are moved, a line is re-indented and a line is
    split: the unified output must turn the left file into the copy, through
    `patch --fuzz=0` and through `git apply` (on failure each kind of edit is
    tried alone, to tell which one the output cannot carry);
and the JSON rows of every one of these comparisons must account for every
line of both files once, in order, with the sides their status calls for.

The corpora are what the machine has (see corpus_of below; scripts/setup.sh and
scripts/fetch_corpus.sh install the missing ones). A language without a corpus
is skipped with its reason. Every failure is printed with the language, the
file, the mutation and a command that repeats it; the pair of files is kept in
--keep. The mutations of a file depend only on the seed and the file's path,
so `--file PATH` repeats one file's run exactly.

    corpus_test.py --binary build/src/shell/kestrany [--per-lang 120] [--lang go] [--file F] [--keep DIR]
"""

import argparse
import concurrent.futures
import glob
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
NPM_CORPUS = os.path.join(REPO, "third_party", "corpus", "node_modules")
JDK_SOURCES = "/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip"

MAX_LINES = 2500
TOKEN_CASES = 5
MAX_BYTES = 200_000


# --- Lexing: which characters are code, comment or string -------------------

CODE, COMMENT, STRING = "c", "m", "s"


class Lexer:
    """Marks every character of a text as code, comment or string.

    Close enough for picking what to mutate: a character wrongly taken for a
    comment or a string is merely never mutated. Strings that cannot span lines
    end at the line end, so that a misread quote spoils one line at most.
    """

    def __init__(self, lang):
        self.lang = lang
        self.python = lang == "python"
        self.nested_comments = lang in ("rust", "dart")
        self.templates = lang in ("javascript", "typescript")
        self.backquote_raw = lang == "go"
        self.triple = lang in ("python", "dart", "java")
        self.interpolated = lang == "dart"
        # The quote of the literal whose ${...} is open, to go on with it
        # after the closing brace.
        self._resume = '"'

    def classes(self, text):
        out = [CODE] * len(text)
        n = len(text)
        i = 0
        # Brace depths of open ${...} interpolations, innermost last; their
        # code belongs to the string around them.
        stack = []
        prev_code = ""
        while i < n:
            ch = text[i]
            two = text[i:i + 2]
            inside = STRING if stack else CODE
            if stack and ch == "}" and stack[-1] == 0:
                stack.pop()
                out[i] = STRING
                i = self._string_body(text, i + 1, out, self._resume)
                continue
            if stack and ch == "{":
                stack[-1] += 1
            elif stack and ch == "}":
                stack[-1] -= 1
            if self.python:
                if ch == "#":
                    i = self._to_eol(text, i, out, COMMENT)
                    continue
                m = re.match(r"(?i)(rb|br|fr|rf|[rbuf])?('''|\"\"\"|'|\")", text[i:i + 5])
                if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                    i = self._quoted(text, i, len(m.group(0)), m.group(2), out, raw="r" in (m.group(1) or "").lower())
                    prev_code = "a"
                    continue
                out[i] = inside
                i += 1
                continue
            if two == "//":
                i = self._to_eol(text, i, out, COMMENT)
                continue
            if two == "/*":
                i = self._block_comment(text, i, out)
                continue
            if ch in "\"'" or (ch == "`" and (self.templates or self.backquote_raw)):
                i = self._c_like_quote(text, i, out, stack)
                prev_code = "a"
                continue
            if self.lang == "rust" and ch in "rb" and re.match(r"(br|r|b)#*\"", text[i:i + 40]) and \
                    (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                m = re.match(r"(br|r|b)(#*)\"", text[i:])
                if "r" in m.group(1):
                    close = '"' + m.group(2)
                    end = text.find(close, i + len(m.group(0)))
                    end = n if end < 0 else end + len(close)
                    for k in range(i, end):
                        out[k] = STRING
                    i = end
                    continue
            if self.interpolated and ch == "r" and text[i + 1:i + 2] in ("'", '"') and \
                    (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                q = "'''" if text.startswith("'''", i + 1) else '"""' if text.startswith('"""', i + 1) else text[i + 1]
                out[i] = STRING
                i = self._quoted(text, i + 1, len(q), q, out, raw=True)
                continue
            if self.templates and ch == "/" and self._regex_may_start(prev_code):
                end = self._regex_end(text, i)
                if end:
                    for k in range(i, end):
                        out[k] = STRING
                    i = end
                    prev_code = "a"
                    continue
            out[i] = inside
            if not ch.isspace():
                prev_code = ch
            i += 1
        return out

    def _to_eol(self, text, i, out, cls):
        end = text.find("\n", i)
        end = len(text) if end < 0 else end
        for k in range(i, end):
            out[k] = cls
        return end

    def _block_comment(self, text, i, out):
        depth = 0
        n = len(text)
        j = i
        while j < n:
            if text.startswith("/*", j) and (self.nested_comments or depth == 0):
                depth += 1
                out[j] = out[j + 1] = COMMENT
                j += 2
            elif text.startswith("*/", j):
                depth -= 1
                out[j] = out[j + 1] = COMMENT
                j += 2
                if depth == 0:
                    return j
            else:
                out[j] = COMMENT
                j += 1
        return n

    def _quoted(self, text, i, opener_len, quote, out, raw=False):
        """A Python or Dart literal whose quote starts at i - (opener_len - len(quote))."""
        n = len(text)
        start = i
        j = i + opener_len
        multi = len(quote) == 3
        while j < n:
            if text.startswith(quote, j):
                j += len(quote)
                break
            if text[j] == "\\" and not raw:
                j += 2
                continue
            if text[j] == "\n" and not multi and (j == 0 or text[j - 1] != "\\"):
                break
            j += 1
        j = min(j, n)
        for k in range(start, j):
            out[k] = STRING
        return j

    def _c_like_quote(self, text, i, out, stack):
        q = text[i]
        n = len(text)
        if self.triple and text.startswith(q * 3, i):
            return self._quoted(text, i, 3, q * 3, out)
        if self.lang == "rust" and q == "'":
            # A lifetime or a label ('a) has no closing quote right after it.
            if not re.match(r"'(\\.[^']*|[^\\\n])'", text[i:i + 12]):
                out[i] = CODE
                return i + 1
        j = i + 1
        out[i] = STRING
        multiline = q == "`" or (self.lang == "rust" and q == '"')
        while j < n:
            c = text[j]
            if c == "\\" and not (q == "`" and self.backquote_raw):
                out[j] = STRING
                if j + 1 < n:
                    out[j + 1] = STRING
                j += 2
                continue
            if c == q:
                out[j] = STRING
                return j + 1
            if c == "\n" and not multiline:
                return j
            if (q == "`" and self.templates or self.interpolated) and text.startswith("${", j):
                out[j] = out[j + 1] = STRING
                stack.append(0)
                self._resume = q
                return j + 2
            out[j] = STRING
            j += 1
        return n

    def _string_body(self, text, i, out, quote):
        """Resumes a template or interpolated string after its ${...}."""
        fake = quote
        n = len(text)
        j = i
        while j < n:
            c = text[j]
            if c == "\\":
                out[j] = STRING
                if j + 1 < n:
                    out[j + 1] = STRING
                j += 2
                continue
            if c == fake:
                out[j] = STRING
                return j + 1
            if c == "\n" and fake != "`":
                return j
            if text.startswith("${", j):
                # Nested interpolations are rare; treat the rest as string.
                out[j] = STRING
                j += 1
                continue
            out[j] = STRING
            j += 1
        return n

    @staticmethod
    def _regex_may_start(prev):
        return prev == "" or prev in "(,=:[!&|?{};+-*%<>~^"

    @staticmethod
    def _regex_end(text, i):
        j = i + 1
        in_class = False
        n = len(text)
        if j < n and text[j] in "/*":
            return 0
        while j < n:
            c = text[j]
            if c == "\n":
                return 0
            if c == "\\":
                j += 2
                continue
            if c == "[":
                in_class = True
            elif c == "]":
                in_class = False
            elif c == "/" and not in_class:
                j += 1
                while j < n and text[j].isalpha():
                    j += 1
                return j
            j += 1
        return 0


class Scan:
    """A text's lines with, for every line, the classes of its characters and
    the bracket depth at its start and end (counted over code only)."""

    def __init__(self, lines, lang):
        self.lines = lines
        text = "\n".join(lines)
        classes = Lexer(lang).classes(text)
        self.cls = []
        self.depth_in = []
        self.depth_out = []
        pos = 0
        depth = 0
        for line in lines:
            c = classes[pos:pos + len(line)]
            self.cls.append(c)
            self.depth_in.append(depth)
            for ch, k in zip(line, c):
                if k == CODE:
                    if ch in "([{":
                        depth += 1
                    elif ch in ")]}":
                        depth = max(0, depth - 1)
            self.depth_out.append(depth)
            pos += len(line) + 1

    def code(self, i):
        return "".join(ch if k == CODE else " " for ch, k in zip(self.lines[i], self.cls[i]))

    def is_code(self, i):
        return bool(self.code(i).strip())

    def starts_with_code(self, i):
        line = self.lines[i]
        stripped = len(line) - len(line.lstrip())
        return stripped < len(line) and self.cls[i][stripped] == CODE


# --- Languages and corpora ----------------------------------------------------

KEYWORDS = {
    "c": "auto break case char const continue default do double else enum extern float for goto if inline int long "
         "register restrict return short signed sizeof static struct switch typedef union unsigned void volatile while "
         "define include ifdef ifndef endif elif undef pragma",
    "cpp": "alignas auto bool break case catch char class const constexpr continue default delete do double else enum "
           "explicit extern false float for friend goto if inline int long mutable namespace new noexcept nullptr "
           "operator private protected public return short signed sizeof static struct switch template this throw true "
           "try typedef typename union unsigned using virtual void volatile while define include ifdef ifndef endif",
    "dart": "abstract as async await break case catch class const continue default do dynamic else enum export extends "
            "factory false final for get if implements import in is late library new null part required return set "
            "static super switch this throw true try var void while with yield",
    "python": "and as assert async await break class continue def del elif else except False finally for from global "
              "if import in is lambda None nonlocal not or pass raise return True try while with yield",
    "go": "break case chan const continue default defer else fallthrough for func go goto if import interface map "
          "package range return select struct switch type var",
    "java": "abstract boolean break byte case catch char class const continue default do double else enum extends final "
            "finally float for if implements import instanceof int interface long native new package private protected "
            "public return short static super switch synchronized this throw throws try void volatile while var record",
    "javascript": "async await break case catch class const continue debugger default delete do else export extends "
                  "false finally for from function if import in instanceof let new null of return static super switch "
                  "this throw true try typeof var void while with yield",
    "typescript": "abstract any as async await boolean break case catch class const continue declare default delete do "
                  "else enum export extends false finally for from function if implements import in instanceof "
                  "interface keyof let new null number of private protected public readonly return static string super "
                  "switch this throw true try type typeof undefined var void while yield",
    "rust": "as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod "
            "move mut pub ref return self Self static struct super trait true type unsafe use where while",
}
KEYWORDS = {k: set(v.split()) for k, v in KEYWORDS.items()}

# Statement lines of these languages end in ";", which marks a line that can
# move as a whole.
SEMICOLON = {"c", "cpp", "java", "javascript", "typescript", "dart", "rust"}

EXTENSIONS = {
    "c": (".c", ".h"),
    "cpp": (".cpp", ".cc", ".cxx", ".hpp", ".hxx"),
    "dart": (".dart",),
    "python": (".py",),
    "go": (".go",),
    "java": (".java",),
    "javascript": (".js", ".mjs", ".cjs"),
    "typescript": (".ts", ".tsx"),
    "rust": (".rs",),
}

# C++ headers that carry the C extension; compared under a C++ extension.
CPP_HEADER_DIRS = ("/usr/include/gtest", "/usr/include/gmock", "/usr/include/benchmark", "/usr/include/llvm-14/llvm")


def walk(roots, exts, skip=lambda path: False, keep=lambda name: True):
    out = []
    for root in roots:
        for d, subdirs, names in os.walk(root):
            subdirs[:] = [s for s in subdirs if not skip(os.path.join(d, s))]
            out += [os.path.join(d, n) for n in names if n.endswith(exts) and keep(n)]
    return out


def corpus_of(lang):
    """(list of (path shown, path read, extension used)) or a reason for none."""
    exts = EXTENSIONS[lang]
    plain = lambda paths: [(p, p, os.path.splitext(p)[1]) for p in sorted(paths)]
    if lang == "python":
        roots = sorted(glob.glob("/usr/lib/python3.11")) or sorted(glob.glob("/usr/lib/python3.*"))
        files = walk(roots, exts, skip=lambda d: os.path.basename(d) in ("site-packages", "dist-packages"))
        return plain(files) or "no Python standard library under /usr/lib/python3.*"
    if lang == "c":
        cpp_dirs = ("/usr/include/c++", "/usr/include/x86_64-linux-gnu/qt6", "/usr/include/qt6") + CPP_HEADER_DIRS
        # Node's copy of the OpenSSL headers repeats them once per target.
        repeated = "/usr/include/node/openssl/archs"
        files = walk(["/usr/include"], (".h",), skip=lambda d: d.startswith(cpp_dirs + (repeated,))
                     or "qt" in os.path.basename(d).lower())
        files += walk(["/usr/share", "/usr/src"], (".c",))
        return plain(files) or "no C headers or sources under /usr/include, /usr/share, /usr/src"
    if lang == "cpp":
        files = plain(walk(["/usr/include", "/usr/share", "/usr/src"], exts))
        files += [(p, p, ".hpp") for p in sorted(walk(list(CPP_HEADER_DIRS), (".h",)))]
        return files or "no C++ sources under /usr"
    if lang == "go":
        roots = sorted(glob.glob("/usr/share/go-*/src")) or sorted(glob.glob("/usr/lib/go-*/src"))
        files = walk(roots, exts, skip=lambda d: os.path.basename(d) == "testdata")
        return plain(files) or "no Go sources (Debian package golang-src)"
    if lang == "rust":
        files = walk(["/usr/share/cargo/registry"], exts)
        return plain(files) or "no crate sources under /usr/share/cargo/registry (Debian librust-*-dev packages)"
    if lang == "java":
        if not os.path.isfile(JDK_SOURCES):
            return "no JDK sources at %s (Debian package openjdk-17-source)" % JDK_SOURCES
        # Read straight from the archive: only the sampled entries are taken out.
        with zipfile.ZipFile(JDK_SOURCES) as z:
            names = sorted(n for n in z.namelist() if n.endswith(".java"))
        return [("src.zip:" + n, ("zip", n), ".java") for n in names] or "src.zip holds no .java files"
    if lang == "javascript":
        roots = [r for r in ("/usr/lib/node_modules", "/usr/share/nodejs") if os.path.isdir(r)]
        files = walk(roots, exts, keep=lambda n: ".min." not in n)
        return plain(files) or "no JavaScript under /usr/lib/node_modules or /usr/share/nodejs"
    if lang == "typescript":
        files = walk([os.path.join(NPM_CORPUS, "rxjs", "src")], exts, keep=lambda n: not n.endswith(".d.ts"))
        return plain(files) or "no TypeScript corpus: run scripts/fetch_corpus.sh (npm package rxjs)"
    if lang == "dart":
        files = walk([os.path.join(NPM_CORPUS, "flutter-skill"), os.path.join(NPM_CORPUS, "tree-sitter-dart")], exts)
        return plain(files) or "no Dart corpus: run scripts/fetch_corpus.sh (npm packages flutter-skill, tree-sitter-dart)"
    raise KeyError(lang)


_archive = None


def read_source(read_path):
    global _archive
    if isinstance(read_path, tuple):
        if _archive is None:
            _archive = zipfile.ZipFile(JDK_SOURCES)
        return _archive.read(read_path[1])
    with open(read_path, "rb") as f:
        return f.read()


def usable_lines(data):
    """The file's lines, or why it is left out (the checks compare texts exactly)."""
    if len(data) > MAX_BYTES:
        return "larger than %d bytes" % MAX_BYTES
    if b"\0" in data or b"\r" in data:
        return "holds NUL or CR characters"
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return "not UTF-8"
    if "\f" in text or "\v" in text or "\x85" in text or "\u2028" in text or "\u2029" in text:
        return "holds line separators other than LF"
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or len(lines) > MAX_LINES:
        return "empty or longer than %d lines" % MAX_LINES
    if max(len(line) for line in lines) > 1000:
        return "minified (a line longer than 1000 characters)"
    return lines


# --- Mutations ----------------------------------------------------------------

TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|\d[\w.]*")


def tokens_in_code(scan, lang, i):
    line = scan.lines[i]
    cls = scan.cls[i]
    out = []
    for m in TOKEN.finditer(line):
        a, b = m.span()
        if a > 0 and (line[a - 1].isalnum() or line[a - 1] == "_"):
            continue
        if any(k != CODE for k in cls[a:b]):
            continue
        word = m.group(0)
        if word in KEYWORDS[lang]:
            continue
        out.append((a, b))
    return out


def change_token(scan, lang, rng, avoid=()):
    """Changes one identifier or number on a random code line. Returns
    (new lines, line index, description) or None."""
    candidates = [i for i in range(len(scan.lines)) if i not in avoid and tokens_in_code(scan, lang, i)]
    if not candidates:
        return None
    i = rng.choice(candidates)
    a, b = rng.choice(tokens_in_code(scan, lang, i))
    line = scan.lines[i]
    word = line[a:b]
    if word[0].isdigit():
        digits = [k for k, ch in enumerate(word) if ch.isdigit()]
        k = digits[-1]
        new = word[:k] + str((int(word[k]) + 1) % 10) + word[k + 1:]
    else:
        new = word + "_kq"
    lines = list(scan.lines)
    lines[i] = line[:a] + new + line[b:]
    return lines, i, "line %d: %r -> %r" % (i + 1, word, new)


def indent_of(line):
    return len(line) - len(line.lstrip())


def declaration_spans(scan, lang, lo=0, hi=None, depth=0, indent=0):
    """Declarations as inclusive line ranges: a line at the given indentation
    and bracket depth that starts with code opens one; it runs to the last code
    line before the next such line. By default the top-level declarations;
    with the range, depth and indentation of a body, its members."""
    hi = len(scan.lines) - 1 if hi is None else hi
    starts = []
    for i in range(lo, hi + 1):
        line = scan.lines[i]
        if indent_of(line) != indent or not line.strip() or scan.depth_in[i] != depth or \
                not scan.starts_with_code(i):
            continue
        head = line.lstrip()
        if head[0] in ")]}{":
            continue
        if lang == "python":
            if head.startswith(("else", "elif", "except", "finally")):
                continue
            if starts and scan.lines[starts[-1]].lstrip().startswith("@"):
                # A decorator and the definition under it are one declaration.
                if all(scan.lines[k].lstrip().startswith("@") or not scan.lines[k].strip()
                       for k in range(starts[-1], i)):
                    continue
        elif head.startswith(("#", "else", "@end", "case", "default")):
            continue
        starts.append(i)
    spans = []
    for s, nxt in zip(starts, starts[1:] + [hi + 1]):
        e = nxt - 1
        while e > s and not scan.is_code(e):
            e -= 1
        inside = all(indent_of(scan.lines[k]) >= indent for k in range(s, e + 1)
                     if scan.is_code(k) and scan.starts_with_code(k))
        if inside and scan.depth_out[e] == depth:
            spans.append((s, e))
    return spans


def member_spans(scan, lang, parent):
    """The members of a top-level declaration (a class's methods and fields)."""
    s, e = parent
    depth = 0 if lang == "python" else 1
    body = [i for i in range(s + 1, e + 1)
            if scan.depth_in[i] == depth and scan.is_code(i) and scan.starts_with_code(i)
            and indent_of(scan.lines[i]) > 0]
    if not body:
        return []
    indent = min(indent_of(scan.lines[i]) for i in body)
    last = e if lang == "python" else e - 1
    return declaration_spans(scan, lang, s + 1, last, depth, indent)


def move_span(scan, spans, rng, what):
    """Moves one of the spans to after another one."""
    spans = [x for x in spans if x[1] - x[0] < 60]
    if len(spans) < 2:
        return None
    a = rng.randrange(len(spans))
    t = spans[rng.choice([k for k in range(len(spans)) if k != a])]
    s, e = spans[a]
    chunk = scan.lines[s:e + 1]
    lines = list(scan.lines)
    cut_end = e + 1
    if cut_end < len(lines) and not lines[cut_end].strip():
        cut_end += 1
    # Insert after the target's last line, counted before the cut.
    at = t[1] + 1
    insert = [""] + chunk
    if at <= s:
        new = lines[:at] + insert + lines[at:s] + lines[cut_end:]
    else:
        new = lines[:s] + lines[cut_end:at] + insert + lines[at:]
    return new, "%s at lines %d-%d moved after line %d" % (what, s + 1, e + 1, t[1] + 1)


def move_declaration(scan, lang, rng):
    return move_span(scan, declaration_spans(scan, lang), rng, "declaration")


def move_member(scan, lang, rng):
    parents = [p for p in declaration_spans(scan, lang) if len(member_spans(scan, lang, p)) >= 2]
    if not parents:
        return None
    return move_span(scan, member_spans(scan, lang, rng.choice(parents)), rng, "member")


def simple_statement(scan, lang, i):
    line = scan.lines[i]
    code = scan.code(i).strip()
    if not code or indent_of(line) == 0 or not scan.starts_with_code(i):
        return False
    if scan.depth_in[i] != scan.depth_out[i] or (i > 0 and scan.depth_out[i - 1] != scan.depth_in[i]):
        return False
    if lang in SEMICOLON:
        return code.endswith(";") and not code.startswith(("}", ".", "#", "case", "default"))
    if code[-1] in "{:,([\\=+-*/&|.%" or code[0] in ")}].":
        return False
    if lang == "python":
        return not code.startswith(("elif", "else", "except", "finally", "@"))
    return not code.startswith(("case", "default"))


def move_lines(scan, lang, rng):
    """Moves a run of 2 or 3 statement lines below the statement that follows them."""
    n = len(scan.lines)
    options = []
    for i in range(n):
        for k in (2, 3):
            if i + k >= n:
                break
            ind = indent_of(scan.lines[i])
            run = range(i, i + k + 1)
            if all(simple_statement(scan, lang, j) and indent_of(scan.lines[j]) == ind for j in run):
                options.append((i, k))
    if not options:
        return None
    i, k = rng.choice(options)
    lines = list(scan.lines)
    new = lines[:i] + [lines[i + k]] + lines[i:i + k] + lines[i + k + 1:]
    return new, "lines %d-%d moved below line %d" % (i + 1, i + k, i + k + 1)


def reindent(scan, lang, rng, avoid=()):
    def ok(i):
        if i in avoid or not scan.is_code(i) or not scan.starts_with_code(i):
            return False
        if lang == "python":
            return scan.depth_in[i] > 0  # a continuation line; other indents are syntax
        return not scan.lines[i].lstrip().startswith("#")
    candidates = [i for i in range(len(scan.lines)) if ok(i)]
    if not candidates:
        return None
    i = rng.choice(candidates)
    lines = list(scan.lines)
    line = lines[i]
    if indent_of(line) >= 4 and rng.random() < 0.5:
        lines[i] = line[2:] if line.startswith("  ") else line[1:]
        how = "dedented"
    else:
        lines[i] = ("\t" if line.startswith("\t") else "    ") + line
        how = "indented"
    return lines, i, "line %d %s" % (i + 1, how)


def split_line(scan, lang, rng, avoid=()):
    options = []
    for i, line in enumerate(scan.lines):
        if i in avoid or line.lstrip().startswith("#") and lang in ("c", "cpp"):
            continue
        if line.rstrip().endswith("\\") or (i > 0 and scan.lines[i - 1].rstrip().endswith("\\")):
            continue
        depth = scan.depth_in[i]
        for k, (ch, c) in enumerate(zip(line, scan.cls[i])):
            if c != CODE:
                continue
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
            elif ch == "," and depth > 0 and line[k + 1:k + 2] == " " and line[k + 2:].strip():
                options.append((i, k))
    if not options:
        return None
    i, k = rng.choice(options)
    line = scan.lines[i]
    lines = list(scan.lines)
    lines[i:i + 1] = [line[:k + 1], " " * (indent_of(line) + 8) + line[k + 2:].lstrip()]
    return lines, i, "line %d split after column %d" % (i + 1, k + 1)


EDIT_KINDS = ("move", "edit", "reindent", "split")


def edited_copy(lines, lang, rng, kinds=EDIT_KINDS):
    """A move, a few edits and two reformattings (those of `kinds`); returns
    (lines, [description])."""
    done = []
    scan = Scan(lines, lang)
    if "move" in kinds:
        movers = [move_declaration, move_member, move_lines]
        rng.shuffle(movers)
        moved = None
        for mover in movers:
            moved = moved or mover(scan, lang, rng)
        if moved:
            lines, what = moved
            done.append(what)
            scan = Scan(lines, lang)
    touched = set()
    for _ in range(2 if "edit" in kinds else 0):
        r = change_token(scan, lang, rng, avoid=touched)
        if r:
            lines, i, what = r
            touched.add(i)
            done.append("edit " + what)
            scan = Scan(lines, lang)
    r = reindent(scan, lang, rng, avoid=touched) if "reindent" in kinds else None
    if r:
        lines, i, what = r
        touched.add(i)
        done.append(what)
        scan = Scan(lines, lang)
    r = split_line(scan, lang, rng, avoid=touched) if "split" in kinds else None
    if r:
        lines, i, what = r
        done.append(what)
    return lines, done


# --- Checks -------------------------------------------------------------------

def comment_only(scan, i, lang):
    """No code on the line, or (as the semantic diff sees lines one at a time)
    it starts with the line-comment marker, even inside a multi-line string."""
    return not scan.is_code(i) or scan.lines[i].lstrip().startswith("#" if lang == "python" else "//")


def row_faults(rows, left, right, lscan, rscan, lang):
    """What breaks the row invariants, as short texts (empty when none)."""
    faults = []
    if not isinstance(rows, list):
        return ["JSON output is not an array"]
    for side, lines, key, ckey in (("left", left, "leftLine", "leftContent"), ("right", right, "rightLine", "rightContent")):
        seen = [r.get(key) for r in rows if r.get(key) is not None]
        if seen != list(range(1, len(lines) + 1)):
            expect = 1
            for k, v in enumerate(seen):
                if v != expect:
                    if v in seen[:k]:
                        faults.append("%s line %d appears twice" % (side, v))
                    elif v < expect:
                        faults.append("%s line %d out of order (after %d)" % (side, v, expect - 1))
                    else:
                        faults.append("%s line %d missing (next is %d)" % (side, expect, v))
                    break
                expect += 1
            else:
                faults.append("%s lines %d..%d missing at the end" % (side, expect, len(lines)))
        for r in rows:
            v = r.get(key)
            if v is not None and 1 <= v <= len(lines) and r.get(ckey) != lines[v - 1]:
                faults.append("%s line %d: content %r is not the file's %r" % (side, v, r.get(ckey), lines[v - 1]))
                break
    surplus = None  # side of the one-sided tail of a same declaration pair
    in_same_pair = False
    for n, r in enumerate(rows):
        st = r.get("status")
        has_l = r.get("leftLine") is not None
        has_r = r.get("rightLine") is not None
        where = "row %d (%s L%s R%s)" % (n + 1, st, r.get("leftLine"), r.get("rightLine"))
        if not has_l and not has_r:
            if r.get("leftContent") is not None or r.get("rightContent") is not None:
                faults.append(where + ": a row without line numbers carries content")
            in_same_pair = st == "same"
            surplus = None
            continue
        bad = False
        if st == "added":
            bad = has_l or not has_r
        elif st == "removed":
            bad = not has_l or has_r
        elif st == "modified":
            bad = not (has_l and has_r)
        elif st == "moved":
            bad = has_l == has_r
        elif st == "same":
            if not (has_l and has_r):
                side = "left" if has_l else "right"
                scan = lscan if has_l else rscan
                idx = (r["leftLine"] if has_l else r["rightLine"]) - 1
                if idx >= len(scan.lines) or idx >= 0 and comment_only(scan, idx, lang):
                    pass
                elif in_same_pair and surplus in (None, side):
                    surplus = side
                else:
                    bad = True
            elif surplus is not None:
                in_same_pair = False
                surplus = None
        else:
            faults.append(where + ": unknown status")
            continue
        if st != "same":
            in_same_pair = False
            surplus = None
        if bad:
            faults.append(where + ": sides do not fit the status")
    return faults


def row_census(rows):
    """The rows that a unified diff cannot carry as they are."""
    differ = sum(1 for r in rows if r.get("status") == "same" and r.get("leftLine") is not None
                 and r.get("rightLine") is not None and r.get("leftContent") != r.get("rightContent"))
    one_sided = sum(1 for r in rows if r.get("status") == "same" and (r.get("leftLine") is None) != (r.get("rightLine") is None))
    headers = sum(1 for r in rows if r.get("leftLine") is None and r.get("rightLine") is None and r.get("status") != "same")
    return "%d same rows with two different texts, %d one-sided same rows, %d header rows not same" % (
        differ, one_sided, headers)


class Runner:
    def __init__(self, binary, timeout):
        self.binary = binary
        self.timeout = timeout

    def command(self, left, right, fmt):
        return [self.binary, "--headless", "compare", left, right, "--algo", "semantic", "--exit-code",
                "--format", fmt]

    def run(self, left, right, fmt):
        try:
            p = subprocess.run(self.command(left, right, fmt), capture_output=True, timeout=self.timeout)
        except subprocess.TimeoutExpired:
            return "timeout", b"", b""
        return p.returncode, p.stdout, p.stderr


def exit_fault(code, want, err):
    if code == want:
        return None
    if code == 0:
        return "compares equal (exit 0)"
    if code == 1:
        return "compares different (exit 1)"
    if code == "timeout":
        return "timed out"
    tail = err.decode("utf-8", "replace").strip().splitlines()[-1:] if err else []
    return "exit %s%s" % (code, (": " + tail[0]) if tail else "")


HUNK = re.compile(r"^@@ -(\d+),(\d+) \+(\d+),(\d+) @@$")


def first_patch_fault(unified, left, right, rows):
    """Where the unified text first disagrees with the two files, read the
    strict way patch reads it: a hunk's counts, its context and removed lines
    against the left file, its context and added lines against the right."""
    text = unified.decode("utf-8", "replace").split("\n")
    if text and text[-1] == "":
        text.pop()
    k = 2
    while k < len(text):
        m = HUNK.match(text[k])
        if not m:
            return "line %d of the output is not a hunk header: %r" % (k + 1, text[k][:80])
        ls, lc, rs, rc = map(int, m.groups())
        li, ri = (ls - 1 if lc else ls), (rs - 1 if rc else rs)
        lseen = rseen = 0
        k += 1
        while k < len(text) and not text[k].startswith("@@"):
            body = text[k]
            tag, rest = body[:1], body[1:]
            if tag in (" ", "-"):
                if li + lseen >= len(left) or left[li + lseen] != rest:
                    got = left[li + lseen] if li + lseen < len(left) else "<end of file>"
                    return "hunk %s: %s line for left line %d is %r, the file has %r" % (
                        m.group(0), "context" if tag == " " else "removed", li + lseen + 1, rest[:60], got[:60])
                lseen += 1
            if tag in (" ", "+"):
                if ri + rseen >= len(right) or right[ri + rseen] != rest:
                    got = right[ri + rseen] if ri + rseen < len(right) else "<end of file>"
                    return "hunk %s: %s line for right line %d is %r, the file has %r" % (
                        m.group(0), "context" if tag == " " else "added", ri + rseen + 1, rest[:60], got[:60])
                rseen += 1
            if tag not in (" ", "-", "+"):
                return "hunk %s: body line %r" % (m.group(0), body[:60])
            k += 1
        if (lseen, rseen) != (lc, rc):
            return "hunk %s: its body has %d left and %d right lines" % (m.group(0), lseen, rseen)
    # The hunks agree with both files: a difference outside them was left out.
    for r in rows or []:
        if r.get("status") == "same" and r.get("leftContent") != r.get("rightContent"):
            return "no hunk holds left line %s / right line %s, a same row with two texts: %r / %r" % (
                r.get("leftLine"), r.get("rightLine"), (r.get("leftContent") or "")[:60],
                (r.get("rightContent") or "")[:60])
    return None


def apply_faults(unified, left_path, right_lines, ext, work):
    """Applies the unified output to the left file with patch and git apply."""
    faults = []
    want = ("\n".join(right_lines) + "\n").encode("utf-8")
    diff = os.path.join(work, "u.diff")
    with open(diff, "wb") as f:
        f.write(unified)
    out = os.path.join(work, "patched" + ext)
    p = subprocess.run(["patch", "--fuzz=0", "--quiet", "--batch", "--no-backup-if-mismatch", "-r", "-",
                        "-o", out, left_path, diff], capture_output=True)
    if p.returncode != 0:
        msg = (p.stdout + p.stderr).decode("utf-8", "replace").strip().splitlines()
        faults.append("patch --fuzz=0 fails: %s" % (msg[0] if msg else "exit %d" % p.returncode))
    else:
        with open(out, "rb") as f:
            if f.read() != want:
                faults.append("patch --fuzz=0 applies but does not give the right file")
    gdir = os.path.join(work, "git")
    shutil.rmtree(gdir, ignore_errors=True)
    os.makedirs(gdir)
    name = "f" + ext
    shutil.copyfile(left_path, os.path.join(gdir, name))
    text = unified.split(b"\n")
    if len(text) >= 2 and text[0].startswith(b"--- ") and text[1].startswith(b"+++ "):
        text[0] = b"--- a/" + name.encode()
        text[1] = b"+++ b/" + name.encode()
    gdiff = os.path.join(work, "g.diff")
    with open(gdiff, "wb") as f:
        f.write(b"\n".join(text))
    p = subprocess.run(["git", "apply", "--whitespace=nowarn", gdiff], cwd=gdir, capture_output=True,
                       env=dict(os.environ, GIT_CEILING_DIRECTORIES=work))
    if p.returncode != 0:
        msg = p.stderr.decode("utf-8", "replace").strip().splitlines()
        faults.append("git apply fails: %s" % (msg[0] if msg else "exit %d" % p.returncode))
    else:
        with open(os.path.join(gdir, name), "rb") as f:
            if f.read() != want:
                faults.append("git apply applies but does not give the right file")
    return faults


def alone_verdicts(runner, lang, shown, lines, ext, seed, work):
    """Which kind of edit breaks the unified output when it is the only one
    (each drawn afresh, so its place may differ from the combined copy's)."""
    left = os.path.join(work, "left" + ext)
    out = []
    for kind in EDIT_KINDS:
        right_lines, what = edited_copy(lines, lang, random.Random(file_seed(seed, shown + ":" + kind)), (kind,))
        if right_lines == lines:
            out.append("%s n/a" % kind)
            continue
        right = os.path.join(work, "alone" + ext)
        write_lines(right, right_lines)
        code, unified, _ = runner.run(left, right, "unified")
        bad = code not in (0, 1) or apply_faults(unified, left, right_lines, ext, work)
        out.append("%s %s (%s)" % (kind, "FAILS" if bad else "ok", "; ".join(what)))
    return ", ".join(out)


def file_seed(seed, shown):
    return int.from_bytes(hashlib.sha256(("%d:%s" % (seed, shown)).encode()).digest()[:8], "big")


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def check_file(runner, lang, shown, lines, ext, seed, keep):
    """All checks of one file; returns (failure records, whether the file
    compared with itself gave declaration rows rather than the line-diff
    fallback)."""
    rng = random.Random(file_seed(seed, shown))
    failures = []
    tree = False
    work = tempfile.mkdtemp(prefix="kestrany_corpus_")
    try:
        left = os.path.join(work, "left" + ext)
        write_lines(left, lines)
        lscan = Scan(lines, lang)
        cases = [("self", lines, ["unchanged copy"], 0)]
        # Several single changes: each one is a separate chance for a front
        # end to leave a token out of what it compares.
        for k in range(TOKEN_CASES):
            r = change_token(lscan, lang, rng)
            if r:
                cases.append(("token%d" % (k + 1), r[0], [r[2]], 1))
        edited, what = edited_copy(lines, lang, rng)
        if edited != lines:
            # Reformatting alone may compare equal; a move or an edit may not.
            changed = any(not w.startswith(("line ",)) or " moved " in w for w in what)
            cases.append(("edits", edited, what, 1 if changed else None))
        for name, right_lines, what, want in cases:
            right = os.path.join(work, name + ext)
            write_lines(right, right_lines)
            rscan = Scan(right_lines, lang)
            faults = []
            rows = None
            code, out, err = runner.run(left, right, "json")
            f = exit_fault(code, want, err) if want is not None or code not in (0, 1) else None
            if f:
                faults.append(f)
            if code in (0, 1):
                try:
                    rows = json.loads(out)
                except ValueError:
                    rows = None
                    faults.append("JSON output does not parse")
                if rows is not None and name == "self":
                    tree = any(r.get("leftLine") is None and r.get("rightLine") is None for r in rows)
                if rows is not None:
                    # The files end with a line end, after which the reader
                    # sees one more, empty line.
                    faults += ["rows: " + x for x in row_faults(rows, lines + [""], right_lines + [""],
                                                                lscan, rscan, lang)[:3]]
            # The edited copy, and one single change, through the unified output.
            if name in ("edits", "token1"):
                code, out, err = runner.run(left, right, "unified")
                if code in (0, 1):
                    applied = apply_faults(out, left, right_lines, ext, work)
                    if applied:
                        faults += applied
                        where = first_patch_fault(out, lines + [""], right_lines + [""], rows)
                        if where:
                            faults.append("first fault: " + where)
                        if rows is not None:
                            faults.append("rows: " + row_census(rows))
                        if name == "edits":
                            faults.append("each edit alone: " + alone_verdicts(runner, lang, shown, lines, ext, seed,
                                                                               work))
                else:
                    faults.append("unified: " + exit_fault(code, want, err))
            if faults:
                kept = None
                if keep:
                    base = os.path.join(keep, lang, re.sub(r"[^A-Za-z0-9_.-]+", "_", shown.strip("/")) + "." + name)
                    os.makedirs(os.path.dirname(base), exist_ok=True)
                    kept = (base + ".left" + ext, base + ".right" + ext)
                    write_lines(kept[0], lines)
                    write_lines(kept[1], right_lines)
                failures.append({"lang": lang, "file": shown, "case": name, "mutation": what,
                                 "faults": faults, "kept": kept})
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures, tree


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--lang", action="append", choices=sorted(EXTENSIONS), help="only these languages")
    ap.add_argument("--per-lang", type=int, default=120, help="files sampled per language")
    ap.add_argument("--seed", type=int, default=1221)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--keep", help="folder for the file pairs of failing comparisons (its language folders are emptied first)")
    ap.add_argument("--file", help="run only this file (as printed in a failure; needs --lang)")
    ap.add_argument("--list-fallback", action="store_true",
                    help="name the files whose comparison with themselves gave no declaration rows")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print("no kestrany binary at %s" % binary)
        return 2
    for tool in ("patch", "git"):
        if not shutil.which(tool):
            print("%s is missing: install it (scripts/setup.sh lists it)" % tool)
            return 2
    langs = args.lang or sorted(EXTENSIONS)
    if args.file and len(langs) != 1:
        ap.error("--file needs exactly one --lang")
    runner = Runner(binary, args.timeout)
    if args.keep:
        # The pairs of an earlier run would read as this run's failures.
        for lang in langs:
            shutil.rmtree(os.path.join(args.keep, lang), ignore_errors=True)
    jobs = []
    skipped = []
    for lang in langs:
        corpus = corpus_of(lang)
        if isinstance(corpus, str):
            print("SKIP %s: %s" % (lang, corpus))
            skipped.append(lang)
            continue
        if args.file:
            corpus = [c for c in corpus if c[0] == args.file]
            if not corpus:
                print("%s is not in the %s corpus" % (args.file, lang))
                return 2
        rng = random.Random(args.seed)
        rng.shuffle(corpus)
        taken = 0
        left_out = {}
        for shown, read_path, ext in corpus:
            if taken >= args.per_lang:
                break
            lines = usable_lines(read_source(read_path))
            if isinstance(lines, str):
                left_out[lines] = left_out.get(lines, 0) + 1
                continue
            jobs.append((lang, shown, lines, ext))
            taken += 1
        print("%s: %d of %d files%s" % (lang, taken, len(corpus), "".join(
            "; %d left out: %s" % (v, k) for k, v in sorted(left_out.items()))))
    failures = []
    trees = set()
    # Processes, not threads: the mutations and checks are Python work.
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(check_file, runner, lang, shown, lines, ext, args.seed, args.keep)
                   for lang, shown, lines, ext in jobs]
        for fut, (lang, shown, _, _) in zip(futures, jobs):
            found, tree = fut.result()
            failures += found
            if tree:
                trees.add((lang, shown))

    me = os.path.abspath(__file__)
    for f in failures:
        print("FAIL %s %s [%s]" % (f["lang"], f["file"], f["case"]))
        print("  mutation: %s" % "; ".join(f["mutation"]))
        for x in f["faults"]:
            print("  " + x)
        print("  repeat: %s --binary %s --lang %s --file %s --seed %d" % (me, binary, f["lang"], f["file"], args.seed))
        if f["kept"]:
            print("  pair: %s --headless compare %s %s --algo semantic --exit-code --format json|unified" % (
                binary, f["kept"][0], f["kept"][1]))
    failed_files = {(f["lang"], f["file"]) for f in failures}
    by_lang = {}
    for lang, shown, _, _ in jobs:
        counts = by_lang.setdefault(lang, [0, 0, 0])
        counts[(lang, shown) in failed_files] += 1
        counts[2] += (lang, shown) in trees
    for lang in sorted(by_lang):
        print("%s: %d files passed, %d failed; %d with declaration rows (the rest have no declarations, "
              "or fell back to the line diff)" % (lang, *by_lang[lang]))
    if args.list_fallback:
        for lang, shown, _, _ in jobs:
            if (lang, shown) not in trees:
                print("FALLBACK %s %s" % (lang, shown))
    if skipped:
        print("skipped (no corpus): %s" % ", ".join(skipped))
    passed = len(jobs) - len(failed_files)
    print("%d passed, %d failed" % (passed, len(failed_files)))
    return 1 if failures or not jobs else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs real source files of one language through the semantic path of the
built kestrany.

Not part of ctest: it needs a corpus, for example
  rust        the crate sources of Debian's librust-*-dev packages (the default root)
  go          the standard library of Debian's golang-src (the default root)
  python      the standard library under /usr/lib/python3.* (the default; installed
              packages only when their folder is named)
  c, cpp      the sources under /usr (the default root)
  typescript, dart   the npm packages of third_party/corpus (scripts/fetch_corpus.sh;
              the default roots)
  javascript  the npm packages under /usr/lib/node_modules (the default root)
  java        the JDK sources of Debian's openjdk-17-source (lib/src.zip, unpacked)

tests/semantic/corpus/corpus_test.py is the ctest over all nine languages; this
script is for one language in depth.

Every file is compared
  * with itself: must be identical (exit 0), and
  * with a copy that lacks one line of code (a line that is not blank and not
    only a comment): must differ (exit 1),
each run under a time limit. A run that crashes, hangs or exits otherwise is a
failure. "Tree" counts the files whose comparison with themselves gave semantic
rows (declaration headers) rather than the line-diff fallback.

    tests/frontends/corpus_check.py --binary build/src/shell/kestrany --lang go [--limit 400] [ROOT...]
"""

import argparse
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

NPM_CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "third_party", "corpus",
                          "node_modules")

def slash_code_lines(lines, nesting):
    """Indices of lines that hold code, for languages with // and /* */ comments.

    nesting: block comments nest (Rust). String literals are ignored, which is
    close enough for picking a line to remove.
    """
    out = []
    depth = 0
    for i, line in enumerate(lines):
        outside = []
        j = 0
        while j < len(line):
            if line.startswith("/*", j) and (nesting or not depth):
                depth += 1
                j += 2
            elif depth and line.startswith("*/", j):
                depth -= 1
                j += 2
            elif not depth and line.startswith("//", j):
                break
            else:
                if not depth:
                    outside.append(line[j])
                j += 1
        if "".join(outside).strip():
            out.append(i)
    return out


def hash_code_lines(lines):
    """Indices of lines that are not blank and not only a # comment."""
    return [i for i, line in enumerate(lines) if line.strip() and not line.strip().startswith("#")]


def c_like(nesting=False):
    return lambda lines: slash_code_lines(lines, nesting)


# language: (file extensions, code-line finder, default roots, file name filter)
LANGUAGES = {
    "rust": ((".rs",), c_like(nesting=True), ["/usr/share/cargo/registry"], None),
    "go": ((".go",), c_like(), sorted(glob.glob("/usr/share/go-*/src")), None),
    "python": ((".py",), hash_code_lines, sorted(glob.glob("/usr/lib/python3.*")), None),
    "c": ((".c",), c_like(), ["/usr"], None),
    "cpp": ((".cpp", ".cc", ".cxx"), c_like(), ["/usr"], None),
    "dart": ((".dart",), c_like(), [os.path.join(NPM_CORPUS, "flutter-skill"),
                                     os.path.join(NPM_CORPUS, "tree-sitter-dart")], None),
    "typescript": ((".ts", ".tsx"), c_like(), [os.path.join(NPM_CORPUS, "rxjs", "src")],
                   lambda name: not name.endswith(".d.ts")),
    "javascript": ((".js", ".mjs", ".cjs", ".jsx"), c_like(), ["/usr/lib/node_modules"], None),
    "java": ((".java",), c_like(), [], None),
}


def run(binary, left, right, timeout):
    cmd = [binary, "--headless", "compare", left, right, "--algo", "semantic",
           "--exit-code", "--format", "json"]
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout", b""
    return p.returncode, p.stdout


def has_headers(output):
    try:
        rows = json.loads(output)
    except ValueError:
        return False
    return any(r["leftLine"] is None and r["rightLine"] is None for r in rows)


def check(binary, files, code_lines_of, timeout, rng):
    work = tempfile.mkdtemp(prefix="kestrany_corpus_")
    trees = 0
    failures = []
    unseen = []
    try:
        for n, path in enumerate(files, 1):
            # The copies keep the file's extension: it picks the language.
            suffix = os.path.splitext(path)[1]
            with open(path, "rb") as f:
                data = f.read()
            a = os.path.join(work, "a" + suffix)
            b = os.path.join(work, "b" + suffix)
            with open(a, "wb") as f:
                f.write(data)
            shutil.copyfile(a, b)
            code, out = run(binary, a, b, timeout)
            if code != 0:
                failures.append((path, "self", code))
            elif has_headers(out):
                trees += 1

            text = data.decode("utf-8", errors="replace")
            lines = text.split("\n")
            candidates = code_lines_of(lines)
            if not candidates:
                continue
            cut = rng.choice(candidates)
            with open(b, "w", encoding="utf-8", errors="replace") as f:
                f.write("\n".join(lines[:cut] + lines[cut + 1:]))
            with open(a, "w", encoding="utf-8", errors="replace") as f:
                f.write(text)
            code, out = run(binary, a, b, timeout)
            if code == 0:
                unseen.append((path, cut + 1, lines[cut].strip()[:70]))
            elif code != 1:
                failures.append((path, "line %d removed" % (cut + 1), code))
            if n % 100 == 0:
                print("%d files..." % n, file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("files: %d" % len(files))
    print("semantic rows (a tree on both sides): %d" % trees)
    print("failures (crash, hang, wrong exit): %d" % len(failures))
    for f in failures:
        print("  FAIL %s: %s -> %s" % f)
    print("removed line compared equal (exit 0): %d" % len(unseen))
    for u in unseen:
        print("  SAME %s:%d: %s" % u)
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--lang", choices=sorted(LANGUAGES), default="rust")
    ap.add_argument("--limit", type=int, default=400)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=1221)
    ap.add_argument("roots", nargs="*")
    args = ap.parse_args()
    exts, code_lines_of, default_roots, keep = LANGUAGES[args.lang]
    roots = args.roots or default_roots
    if not roots:
        ap.error("no default corpus for %s: name its folders" % args.lang)
    # Python's default is the standard library alone.
    skip_installed = args.lang == "python" and not args.roots

    files = []
    for root in roots:
        for d, _, names in os.walk(root):
            if skip_installed and ("site-packages" in d or "dist-packages" in d):
                continue
            files += [os.path.join(d, n) for n in names
                      if n.endswith(exts) and (keep is None or keep(n))]
    files.sort()
    rng = random.Random(args.seed)
    rng.shuffle(files)
    return check(args.binary, files[: args.limit], code_lines_of, args.timeout, rng)


if __name__ == "__main__":
    sys.exit(main())

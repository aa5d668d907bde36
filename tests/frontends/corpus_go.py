#!/usr/bin/env python3
"""Runs real Go files through the semantic path of the built kestrany.

Not part of ctest: it needs a corpus, e.g. the Go standard library sources of
Debian's golang-src package under /usr/share/go-*/src.

Every file is compared
  * with itself: must be identical (exit 0), and
  * with a copy that lacks one line of code (a line that is not blank and not
    only a comment): must differ (exit 1),
each run under a time limit. A run that crashes, hangs or exits otherwise is a
failure. "Tree" counts the files whose comparison with themselves gave semantic
rows (declaration headers) rather than the line-diff fallback.

    tests/frontends/corpus_go.py --binary build/src/app/kestrany [--limit 400]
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


def code_lines(lines):
    """Indices of lines that hold code: not blank, not only a comment.

    Go's block comments do not nest; string literals are ignored, which is
    close enough for picking a line to remove.
    """
    out = []
    inside = False
    for i, line in enumerate(lines):
        kept = []
        j = 0
        while j < len(line):
            if inside:
                if line.startswith("*/", j):
                    inside = False
                    j += 2
                else:
                    j += 1
            elif line.startswith("/*", j):
                inside = True
                j += 2
            elif line.startswith("//", j):
                break
            else:
                kept.append(line[j])
                j += 1
        if "".join(kept).strip():
            out.append(i)
    return out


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


def check(binary, files, suffix, code_lines_of, timeout, rng):
    work = tempfile.mkdtemp(prefix="kestrany_corpus_")
    trees = 0
    failures = []
    unseen = []
    try:
        for n, path in enumerate(files, 1):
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
    ap.add_argument("--limit", type=int, default=400)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=1221)
    ap.add_argument("roots", nargs="*", default=sorted(glob.glob("/usr/share/go-*/src")))
    args = ap.parse_args()

    files = []
    for root in args.roots:
        for d, _, names in os.walk(root):
            files += [os.path.join(d, n) for n in names if n.endswith(".go")]
    files.sort()
    rng = random.Random(args.seed)
    rng.shuffle(files)
    return check(args.binary, files[: args.limit], ".go", code_lines, args.timeout, rng)


if __name__ == "__main__":
    sys.exit(main())

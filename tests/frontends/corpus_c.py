#!/usr/bin/env python3
"""Runs real C or C++ files through the semantic path of the built kestrany.

Not part of ctest: it needs a corpus, e.g. the sources under /usr (Debian's
-dev and -doc packages ship .c, .cc and .cpp files).

Every file is compared with itself (must be identical, exit 0) and with a copy
that lacks one line of code (must differ, exit 1), each run under a time
limit; a crash, a hang or another exit code is a failure. "Tree" counts the
files whose comparison with themselves gave semantic rows (declaration
headers) rather than the line-diff fallback.

    tests/frontends/corpus_c.py --binary build/src/app/kestrany --lang cpp [--limit 300] [roots...]
"""

import argparse
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_check import code_lines, has_headers, run  # noqa: E402

EXTENSIONS = {
    "c": (".c",),
    "cpp": (".cpp", ".cc", ".cxx"),
    "dart": (".dart",),
}


def check(binary, lang, roots, limit, timeout, seed):
    files = []
    for root in roots:
        for d, _, names in os.walk(root):
            files += [os.path.join(d, n) for n in names if n.endswith(EXTENSIONS[lang])]
    files.sort()
    rng = random.Random(seed)
    rng.shuffle(files)
    files = files[:limit]

    work = tempfile.mkdtemp(prefix="kestrany_corpus_")
    suffix = EXTENSIONS[lang][0]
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
            candidates = code_lines(lines)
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

    print("language: %s" % lang)
    print("files: %d" % len(files))
    print("semantic rows (a tree on both sides): %d" % trees)
    print("failures (crash, hang, wrong exit): %d" % len(failures))
    for f in failures:
        print("  FAIL %s: %s -> %s" % f)
    print("removed line compared equal (exit 0): %d" % len(unseen))
    for u in unseen:
        print("  SAME %s:%d: %s" % u)
    return 1 if failures else 0


def main(default_lang="c", default_roots=("/usr",)):
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--lang", choices=sorted(EXTENSIONS), default=default_lang)
    ap.add_argument("--limit", type=int, default=300)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=1221)
    ap.add_argument("roots", nargs="*", default=list(default_roots))
    args = ap.parse_args()
    return check(args.binary, args.lang, args.roots, args.limit, args.timeout, args.seed)


if __name__ == "__main__":
    sys.exit(main())

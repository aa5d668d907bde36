#!/usr/bin/env python3
"""Runs real Python files through the semantic path of the built kestrany.

Not part of ctest: it needs a corpus, e.g. the standard library under
/usr/lib/python3.*. The checks and the report are those of corpus_go.py:
each file against itself (exit 0) and against a copy without one line of code
(exit 1), each run under a time limit.

    tests/frontends/corpus_python.py --binary build/src/app/kestrany [--limit 400]
"""

import argparse
import glob
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_go import check  # noqa: E402


def code_lines(lines):
    """Indices of lines that are not blank and not only a comment."""
    return [i for i, line in enumerate(lines)
            if line.strip() and not line.strip().startswith("#")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--limit", type=int, default=400)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=1221)
    ap.add_argument("roots", nargs="*")
    args = ap.parse_args()
    # By default the standard library alone; installed packages only when named.
    standard = not args.roots
    roots = args.roots or sorted(glob.glob("/usr/lib/python3.*"))

    files = []
    for root in roots:
        for d, _, names in os.walk(root):
            if standard and ("site-packages" in d or "dist-packages" in d):
                continue
            files += [os.path.join(d, n) for n in names if n.endswith(".py")]
    files.sort()
    rng = random.Random(args.seed)
    rng.shuffle(files)
    return check(args.binary, files[: args.limit], ".py", code_lines, args.timeout, rng)


if __name__ == "__main__":
    sys.exit(main())

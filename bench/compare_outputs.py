#!/usr/bin/env python3
"""Two builds of kestrany must write the same bytes for the same comparison.

    bench/compare_outputs.py --before old/kestrany --after build/src/shell/kestrany
                             [--pairs bench/out] [--seconds 60] [--seed N]

Run before and after a change to the line diff or the command line's writers.
It compares standard output, standard error and the exit code of both builds
for every algorithm, format and ignore option on:
- real text pairs: source files of this repository against mutations of
  themselves (lines changed, moved or dropped, bytes flipped, line ends turned
  into CR LF or CR, the text re-encoded as UTF-16 or Latin-1, a byte-order mark
  added or removed, the last line end cut), as tests/cli/fuzz_patch.py makes
  them, for a bounded time;
- the pairs bench/compare_tools.py writes into --pairs (the large ones once,
  in the default options and every format).
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ALGORITHMS = ["histogram", "myers", "patience", "semantic"]
FORMATS = ["unified", "json", "summary"]
OPTION_SETS = [[], ["--ignore-case"], ["--ignore-whitespace"], ["--ignore-trailing-whitespace"],
               ["--ignore-line-endings"], ["--ignore-case", "--ignore-line-endings"]]
BENCH_PAIRS = ["scattered", "moved", "unrelated", "long", "shuffled", "newlines"]


def load_fuzz_module():
    # The mutator the command line's patch fuzz test uses, imported from its folder.
    sys.path.insert(0, str(ROOT / "tests" / "cli"))
    import fuzz_patch
    return fuzz_patch


def run(binary, args, cwd):
    proc = subprocess.run([binary, "--headless", "compare"] + args, cwd=cwd, capture_output=True,
                          timeout=600)
    return proc.returncode, proc.stdout, proc.stderr


def compare(before, after, args, cwd):
    """A description of the difference, or None when both builds agree."""
    old = run(before, args, cwd)
    new = run(after, args, cwd)
    if old == new:
        return None
    what = [name for name, a, b in zip(("exit code", "stdout", "stderr"), old, new) if a != b]
    return "%s differ for %s" % (" and ".join(what), " ".join(args))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--pairs", default=str(ROOT / "bench" / "out"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep", help="folder to copy differing pairs into")
    args = parser.parse_args()
    before = os.path.abspath(args.before)
    after = os.path.abspath(args.after)
    fuzz = load_fuzz_module()
    rng = random.Random(args.seed)
    failures = []

    pairs = Path(args.pairs)
    for name in BENCH_PAIRS:
        a, b = pairs / f"{name}_a.txt", pairs / f"{name}_b.txt"
        if not (a.exists() and b.exists()):
            continue
        for fmt in FORMATS:
            problem = compare(before, after, [str(a), str(b), "-f", fmt, "--exit-code"], pairs)
            if problem:
                failures.append(f"{name}: {problem}")

    files = fuzz.seeds()
    deadline = time.monotonic() + args.seconds
    rounds = 0
    while time.monotonic() < deadline and len(failures) < 10:
        with open(rng.choice(files), "rb") as f:
            base = f.read()
        left = fuzz.mutate(rng, base) if rng.random() < 0.3 else base
        right = fuzz.mutate(rng, left)
        if rng.random() < 0.3:
            right = fuzz.mutate(rng, right)
        if rng.random() < 0.2:
            left, right = right, left
        folder = tempfile.mkdtemp(prefix="kestrany_outputs_")
        try:
            os.makedirs(os.path.join(folder, "L"))
            os.makedirs(os.path.join(folder, "R"))
            name = rng.choice(["f.cpp", "f.txt", "f.py"])
            with open(os.path.join(folder, "L", name), "wb") as f:
                f.write(left)
            with open(os.path.join(folder, "R", name), "wb") as f:
                f.write(right)
            options = rng.choice(OPTION_SETS)
            for algo in ALGORITHMS:
                for fmt in FORMATS:
                    problem = compare(before, after, ["L/" + name, "R/" + name, "--algo", algo,
                                                      "-f", fmt, "--exit-code"] + options, folder)
                    if problem:
                        failures.append(f"round {rounds}: {problem}")
                        if args.keep:
                            shutil.copytree(folder, os.path.join(args.keep, f"round{rounds}"),
                                            dirs_exist_ok=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        rounds += 1

    for failure in failures:
        print("DIFFERS " + failure)
    print(f"seed {args.seed}: {rounds} real pairs in {args.seconds:.0f} s, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Mutated real text pairs through the built binary, for a bounded time.

Each round takes a real source file of this repository as the left side and a
mutation of it as the right side (bytes flipped, inserted or cut; line ends
turned into CR LF or CR; the text re-encoded as UTF-16 or Latin-1 or given a
byte-order mark; lines duplicated, dropped or the last line end removed),
sometimes mutating the left side too. For every algorithm and format it checks
that the exit code is 0, 1 or 2 only (with --exit-code, 0 exactly when the
files are the same bytes), that JSON parses, and that the unified output
applied with patch --fuzz=0 gives the right file byte for byte.

    fuzz_patch.py --binary build/src/shell/kestrany [--seconds 30] [--seed N]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ALGORITHMS = ["histogram", "myers", "patience", "semantic"]
FORMATS = ["unified", "json", "summary"]


def seeds():
    files = []
    for folder in ("src", "tests/cli", "scripts"):
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in names:
                if name.endswith((".cpp", ".h", ".py", ".sh", ".txt")):
                    files.append(os.path.join(base, name))
    return sorted(files)


def mutate_lines(rng, data):
    lines = data.split(b"\n")
    for _ in range(rng.randint(0, 6)):
        if not lines:
            break
        at = rng.randrange(len(lines))
        kind = rng.randrange(4)
        if kind == 0:
            lines.insert(at, lines[rng.randrange(len(lines))])
        elif kind == 1:
            del lines[at]
        elif kind == 2:
            lines[at] = lines[at][::-1]
        else:
            block = lines[at:at + rng.randint(1, 8)]
            del lines[at:at + len(block)]
            where = rng.randrange(len(lines) + 1)
            lines[where:where] = block
    return b"\n".join(lines)


def mutate(rng, data):
    kind = rng.randrange(9)
    if kind <= 2:
        data = mutate_lines(rng, data)
    elif kind == 3 and data:
        out = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(out) + 1)
            choice = rng.randrange(3)
            if choice == 0 and at < len(out):
                out[at] = rng.randrange(256)
            elif choice == 1:
                out[at:at] = bytes([rng.randrange(256)])
            elif at < len(out):
                del out[at]
        data = bytes(out)
    elif kind == 4:
        data = data.replace(b"\n", b"\r\n") if rng.random() < 0.7 else data.replace(b"\n", b"\r")
    elif kind == 5:
        lines = data.split(b"\n")
        for i in range(len(lines)):
            if rng.random() < 0.2:
                lines[i] += b"\r"
        data = b"\n".join(lines)
    elif kind == 6:
        text = mutate_lines(rng, data).decode("utf-8", "replace")
        codec = rng.choice(["utf-16-le", "utf-16-be", "latin-1"])
        bom = "\ufeff" if codec.startswith("utf-16") else ""
        data = (bom + text).encode(codec, "replace")
    elif kind == 7:
        data = b"\xef\xbb\xbf" + data if not data.startswith(b"\xef\xbb\xbf") else data[3:]
    else:
        cut = rng.randrange(len(data) + 1) if data else 0
        data = data[:cut] if rng.random() < 0.5 else data.rstrip(b"\n")
    return data


def check_pair(binary, folder, left, right, algo, fmt):
    """Problems found for one run, as texts."""
    lpath = os.path.join(folder, "L", "f.cpp")
    run = subprocess.run([binary, "--headless", "compare", "L/f.cpp", "R/f.cpp", "--algo", algo,
                          "-f", fmt, "--exit-code"], cwd=folder, capture_output=True,
                         timeout=120)
    problems = []
    if run.returncode not in (0, 1, 2):
        return ["exit %d: %r" % (run.returncode, run.stderr[-300:])]
    if run.returncode == 2:
        return ["exit 2: %r" % run.stderr[-300:]]
    if run.stderr:
        problems.append("stderr %r" % run.stderr[-300:])
    # No ignore option is given, so the line algorithms call two files
    # identical exactly when they are the same bytes. The semantic diff may call
    # a reformatted file (other line ends, other blanks) the same program.
    if algo != "semantic" and (run.returncode == 0) != (left == right):
        problems.append("exit %d for %s files" % (run.returncode,
                                                  "equal" if left == right else "different"))
    if fmt == "json":
        try:
            json.loads(run.stdout)
        except ValueError as e:
            problems.append("JSON does not parse: %s" % e)
    if fmt == "unified" and not run.stdout.startswith(b"Binary files"):
        target = os.path.join(folder, "target")
        shutil.copyfile(lpath, target)
        applied = subprocess.run(["patch", "--fuzz=0", "--batch", "--quiet", "-o", "-",
                                  target], input=run.stdout, capture_output=True, cwd=folder)
        if left != right and applied.stdout != right:
            problems.append("patch exit %d gives %d bytes, wants %d: %r"
                            % (applied.returncode, len(applied.stdout), len(right),
                               applied.stderr[-300:]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep", help="folder to copy failing pairs into")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    rng = random.Random(args.seed)
    files = seeds()
    deadline = time.monotonic() + args.seconds
    rounds = 0
    failures = []
    while time.monotonic() < deadline and len(failures) < 5:
        with open(rng.choice(files), "rb") as f:
            base = f.read()
        left = mutate(rng, base) if rng.random() < 0.3 else base
        right = mutate(rng, left)
        if rng.random() < 0.3:
            right = mutate(rng, right)
        folder = tempfile.mkdtemp(prefix="kestrany_fuzz_")
        try:
            os.makedirs(os.path.join(folder, "L"))
            os.makedirs(os.path.join(folder, "R"))
            with open(os.path.join(folder, "L", "f.cpp"), "wb") as f:
                f.write(left)
            with open(os.path.join(folder, "R", "f.cpp"), "wb") as f:
                f.write(right)
            for algo in ALGORITHMS:
                for fmt in FORMATS:
                    for problem in check_pair(binary, folder, left, right, algo, fmt):
                        failures.append("round %d, --algo %s -f %s: %s"
                                        % (rounds, algo, fmt, problem))
                        if args.keep:
                            keep = os.path.join(args.keep, "round%d" % rounds)
                            shutil.copytree(folder, keep, dirs_exist_ok=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        rounds += 1
    for failure in failures:
        print("FAIL " + failure)
    print("seed %d: %d rounds in %.0f s, %d failures" % (args.seed, rounds, args.seconds,
                                                         len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

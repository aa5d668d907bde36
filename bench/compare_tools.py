#!/usr/bin/env python3
"""Times the built kestrany against git and GNU diff on the same generated pairs.

    bench/compare_tools.py [--kestrany build/src/shell/kestrany] [--runs 5]

For every pair it runs each tool several times and prints the median wall time,
the peak resident memory of the child (maximum RSS) and kestrany's ratio to the
others. All three tools see the same files in one run of this script, so the
ratios are comparable even when the machine's speed is not.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
         "sigma tau upsilon phi chi psi omega value index count result buffer node list map").split()
COMMON = ["", "}", "{", "    return result;", "    }", "        break;", "#include <stdio.h>", "else"]


def code_line(rng: random.Random) -> str:
    """A line that looks like source code; about one in ten is a common short line."""
    if rng.random() < 0.1:
        return rng.choice(COMMON)
    indent = " " * (4 * rng.randint(0, 3))
    words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 8)))
    return f"{indent}{words} = {rng.randint(0, 99999)};"


def write_lines(path: Path, lines) -> None:
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def scattered_edits(out: Path, rng: random.Random):
    left = [code_line(rng) for _ in range(200_000)]
    right = list(left)
    # 1 % of the lines: changes, insertions and deletions at random places.
    for _ in range(len(left) // 100):
        at = rng.randrange(len(right))
        kind = rng.random()
        if kind < 0.5:
            right[at] = code_line(rng)
        elif kind < 0.75:
            right.insert(at, code_line(rng))
        else:
            del right[at]
    write_lines(out / "scattered_a.txt", left)
    write_lines(out / "scattered_b.txt", right)
    return "200,000 lines, 1 % scattered edits", out / "scattered_a.txt", out / "scattered_b.txt"


def moved_block(out: Path, rng: random.Random):
    left = [code_line(rng) for _ in range(50_000)]
    block = left[5_000:7_000]
    right = left[:5_000] + left[7_000:35_000] + block + left[35_000:]
    write_lines(out / "moved_a.txt", left)
    write_lines(out / "moved_b.txt", right)
    return "50,000 lines, a 2,000-line block moved", out / "moved_a.txt", out / "moved_b.txt"


def unrelated(out: Path, rng: random.Random):
    left = [code_line(rng) for _ in range(20_000)]
    right = [code_line(rng) for _ in range(20_000)]
    write_lines(out / "unrelated_a.txt", left)
    write_lines(out / "unrelated_b.txt", right)
    return "two unrelated 20,000-line files", out / "unrelated_a.txt", out / "unrelated_b.txt"


def measure(cmd, runs: int):
    """Median wall seconds and the largest peak RSS (MiB) over the runs.

    The peak comes from GNU time, which execs the tool from a small process: the
    rusage of a child forked straight from this script would report this script's
    own memory, which a fork copies and exec does not reset in ru_maxrss.
    """
    times, peaks = [], []
    report = Path(os.environ.get("TMPDIR", "/tmp")) / f"kestrany_bench_{os.getpid()}.rss"
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report)] + cmd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if proc.returncode not in (0, 1):
            sys.exit(f"{cmd[0]} failed with {proc.returncode}: {proc.stderr.decode(errors='replace')}")
        times.append(elapsed)
        peaks.append(int(report.read_text().split()[-1]) / 1024.0)  # KiB
    report.unlink(missing_ok=True)
    return statistics.median(times), max(peaks)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kestrany", default=str(ROOT / "build" / "src" / "app" / "kestrany"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", default=str(ROOT / "bench" / "out"))
    args = parser.parse_args()

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20261221)
    pairs = [scattered_edits(out, rng), moved_block(out, rng), unrelated(out, rng)]

    tools = {
        "kestrany": lambda a, b: [args.kestrany, "--headless", "compare", str(a), str(b), "-f", "summary"],
        "git": lambda a, b: ["git", "diff", "--no-index", "--histogram", str(a), str(b)],
        "diff": lambda a, b: ["diff", str(a), str(b)],
    }
    print(f"{'pair':40} {'tool':9} {'median ms':>10} {'peak MiB':>9}")
    worst = 0.0
    for title, a, b in pairs:
        results = {name: measure(make(a, b), args.runs) for name, make in tools.items()}
        for name, (seconds, peak) in results.items():
            print(f"{title:40} {name:9} {seconds * 1000:10.1f} {peak:9.1f}")
        k = results["kestrany"][0]
        vs_git = k / results["git"][0]
        vs_diff = k / results["diff"][0]
        worst = max(worst, vs_git)
        print(f"{'':40} ratio kestrany/git {vs_git:.2f}, kestrany/diff {vs_diff:.2f}\n")
    print(f"worst kestrany/git ratio: {worst:.2f} ({'goal met' if worst <= 1.0 else 'slower than git'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times the built kestrany against git and GNU diff on the same generated pairs.

    bench/compare_tools.py [--kestrany build/src/shell/kestrany] [--runs 5]
                           [--floor build/bench/qtcore_floor]

For every pair it runs each tool several times and prints the median wall time,
the peak resident memory of the child (maximum RSS) and kestrany's ratio to the
others. All three tools see the same files in one run of this script, so the
ratios are comparable even when the machine's speed is not.

The start-up rows include --floor, a program that only loads QtCore: what any
process on this stack holds before it reads a byte, against git's and GNU
diff's whole runs on the small awkward pairs.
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
    left = [code_line(rng) for _ in range(200_000)]
    block = left[20_000:40_000]
    right = left[:20_000] + left[40_000:140_000] + block + left[140_000:]
    write_lines(out / "moved_a.txt", left)
    write_lines(out / "moved_b.txt", right)
    return "200,000 lines, a 20,000-line block moved", out / "moved_a.txt", out / "moved_b.txt"


def unrelated(out: Path, rng: random.Random):
    left = [code_line(rng) for _ in range(100_000)]
    right = [code_line(rng) for _ in range(100_000)]
    write_lines(out / "unrelated_a.txt", left)
    write_lines(out / "unrelated_b.txt", right)
    return "two unrelated 100,000-line files", out / "unrelated_a.txt", out / "unrelated_b.txt"


# Inputs that are slow or huge out of proportion when an algorithm has no bound.
def long_lines_moved(out: Path, rng: random.Random):
    def long_line():
        return "".join(rng.choice("abcdefghij ") for _ in range(1000))
    left = [long_line() for _ in range(1320)]
    right = list(left)
    for _ in range(20):
        at = rng.randrange(len(right) - 10)
        block = right[at:at + 5]
        del right[at:at + 5]
        where = rng.randrange(len(right))
        right[where:where] = [line[:500] + "Z" + line[501:] for line in block]
    write_lines(out / "long_a.txt", left)
    write_lines(out / "long_b.txt", right)
    return "1,320 lines of 1,000 characters, moved", out / "long_a.txt", out / "long_b.txt"


def shuffled(out: Path, rng: random.Random):
    left = [f"line {i} {rng.random()}" for i in range(20_000)]
    right = list(left)
    rng.shuffle(right)
    write_lines(out / "shuffled_a.txt", left)
    write_lines(out / "shuffled_b.txt", right)
    return "20,000 shuffled lines", out / "shuffled_a.txt", out / "shuffled_b.txt"


def newlines(out: Path, rng: random.Random):
    (out / "newlines_a.txt").write_bytes(b"\n" * 10_000_000)
    (out / "newlines_b.txt").write_bytes(b"\n" * 9_999_000 + b"x\n")
    return "10 MB of newlines", out / "newlines_a.txt", out / "newlines_b.txt"


def binary(out: Path, rng: random.Random):
    data = bytearray(rng.randbytes(100_000_000))
    (out / "binary_a.bin").write_bytes(data)
    data[50_000_000] ^= 1
    (out / "binary_b.bin").write_bytes(data)
    return "100 MB binary, one byte differs", out / "binary_a.bin", out / "binary_b.bin"


def warm_page_cache(*paths: Path) -> None:
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass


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
    parser.add_argument("--kestrany", default=str(ROOT / "build" / "src" / "shell" / "kestrany"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--floor", default=str(ROOT / "build" / "bench" / "qtcore_floor"))
    parser.add_argument("--out", default=str(ROOT / "bench" / "out"))
    args = parser.parse_args()

    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20261221)
    pairs = [scattered_edits(out, rng), moved_block(out, rng), unrelated(out, rng)]
    awkward = [long_lines_moved(out, rng), shuffled(out, rng), newlines(out, rng)]
    big_binary = binary(out, rng)

    def kestrany(fmt):
        return lambda a, b: [args.kestrany, "--headless", "compare", str(a), str(b), "-f", fmt]

    # Each format against what does the same work: the unified patch and the
    # summary against git's and GNU diff's patch, JSON (every row written)
    # against git's full-context patch.
    tools = {
        "kestrany unified": kestrany("unified"),
        "kestrany summary": kestrany("summary"),
        "kestrany json": kestrany("json"),
        "git": lambda a, b: ["git", "diff", "--no-index", "--histogram", str(a), str(b)],
        "git -U999999": lambda a, b: ["git", "diff", "--no-index", "--histogram", "-U999999",
                                      str(a), str(b)],
        "diff -u": lambda a, b: ["diff", "-u", str(a), str(b)],
    }
    print(f"{'pair':42} {'tool':17} {'median ms':>10} {'peak MiB':>9}")
    # What every run pays before any work: loading the libraries, starting
    # the process. Not counted in the ratios below; it shows how much of a
    # small pair's figure is start-up.
    write_lines(out / "startup_a.txt", ["a"])
    write_lines(out / "startup_b.txt", ["b"])
    for name in ("kestrany unified", "git", "diff -u"):
        seconds, peak = measure(tools[name](out / "startup_a.txt", out / "startup_b.txt"),
                                max(args.runs, 10))
        print(f"{'start-up (two one-line files)':42} {name:17} {seconds * 1000:10.1f} {peak:9.1f}")
    if os.access(args.floor, os.X_OK):
        seconds, peak = measure([args.floor, "a"], max(args.runs, 10))
        print(f"{'start-up floor (a program loading QtCore)':42} {'qtcore_floor':17} "
              f"{seconds * 1000:10.1f} {peak:9.1f}")
    print()
    worst_time = 0.0
    worst_memory = 0.0
    for title, a, b in pairs + awkward:
        runs = args.runs if (title, a, b) in pairs else 1
        results = {name: measure(make(a, b), runs) for name, make in tools.items()}
        for name, (seconds, peak) in results.items():
            print(f"{title:42} {name:17} {seconds * 1000:10.1f} {peak:9.1f}")
        fastest = min(results["git"][0], results["diff -u"][0])
        ratios = {
            "unified": results["kestrany unified"][0] / fastest,
            "summary": results["kestrany summary"][0] / fastest,
            "json": results["kestrany json"][0] / results["git -U999999"][0],
        }
        memory = {fmt: results["kestrany " + fmt][1] / results["git"][1]
                  for fmt in ("unified", "summary")}
        memory["json"] = results["kestrany json"][1] / results["git -U999999"][1]
        worst_time = max(worst_time, *ratios.values())
        worst_memory = max(worst_memory, *memory.values())
        print(f"{'':42} time: unified {ratios['unified']:.2f}, summary {ratios['summary']:.2f} "
              f"of the faster of git and diff -u; json {ratios['json']:.2f} of git -U999999")
        print(f"{'':42} memory of git's: unified {memory['unified']:.2f}, "
              f"summary {memory['summary']:.2f}, json {memory['json']:.2f}\n")

    title, a, b = big_binary
    # Written minutes before, the 200 MB may have left the page cache since:
    # whichever tool ran first would then pay the disk for all three.
    warm_page_cache(a, b)
    results = {"kestrany summary": measure(kestrany("summary")(a, b), args.runs),
               "kestrany unified": measure(kestrany("unified")(a, b), args.runs),
               "cmp -l": measure(["cmp", "-l", str(a), str(b)], args.runs)}
    for name, (seconds, peak) in results.items():
        print(f"{title:42} {name:17} {seconds * 1000:10.1f} {peak:9.1f}")
    print(f"{'':42} time of cmp -l's: summary "
          f"{results['kestrany summary'][0] / results['cmp -l'][0]:.2f}\n")
    print(f"worst time ratio {worst_time:.2f}, worst memory ratio {worst_memory:.2f} "
          f"({'goal met' if worst_time <= 1.0 and worst_memory <= 1.0 else 'goal not met'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

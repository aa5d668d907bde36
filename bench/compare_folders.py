#!/usr/bin/env python3
"""Times the built kestrany's folder comparison against `diff -rq` on the same trees.

    bench/compare_folders.py [--kestrany build/src/shell/kestrany]
                             [--library build/bench/folder_tree_bench] [--runs 5]
                             [--files 100000] [--baseline an/older/kestrany]

Trees: the standard libraries of two different Python releases found on this
machine (each `python3` on PATH, /usr/lib/python3.*, /root/.pyenv/versions/*),
and two generated trees of --files files each, 1 % of them changed. Every tool
runs each pair once to warm the file cache, then the tools take turns --runs
times; the median wall time and the median processor time (user + system) are
printed with kestrany's ratios to diff -rq. With --library, the library's own phases follow, and the
bare walk of both trees: the floor any listing of them stands on (directories
opened and read in parallel, nothing else). Both tools see the same
trees in one run of this script, so the ratio holds however fast the machine is.
`kestrany --headless compare` lists every entry of both trees (one-sided
subtrees included), where `diff -rq` names a one-sided folder once.
"""

import argparse
import glob
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def stdlib_of(python: str):
    try:
        out = subprocess.run([python, "-c", "import sys, sysconfig; print(sys.version.split()[0]);"
                              "print(sysconfig.get_paths()['stdlib'])"],
                             capture_output=True, text=True, timeout=20, check=True).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    lines = out.split("\n")
    if len(lines) < 2 or not os.path.isdir(lines[1]):
        return None
    return lines[0], os.path.realpath(lines[1])


def python_stdlibs():
    """Version -> stdlib folder, one folder per version, PATH interpreters first."""
    found = {}
    candidates = []
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        candidates.append(os.path.join(folder, "python3"))
    candidates += sorted(glob.glob("/usr/bin/python3.*[0-9]"))
    candidates += sorted(glob.glob("/root/.pyenv/versions/*/bin/python3"))
    seen = set()
    for python in candidates:
        if not os.access(python, os.X_OK) or os.path.realpath(python) in seen:
            continue
        seen.add(os.path.realpath(python))
        result = stdlib_of(python)
        if result and result[0] not in found and result[1] not in found.values():
            found[result[0]] = result[1]
    return found


def version_key(version: str):
    return tuple(int(part) if part.isdigit() else 0 for part in version.split("."))


def stdlib_pairs():
    """The first two releases found (the interpreters on PATH come first), and
    the two newest when they are another pair: two trees of much the same shape."""
    libs = python_stdlibs()
    if len(libs) < 2:
        return []
    versions = list(libs)
    chosen = [(versions[0], versions[1])]
    newest = sorted(versions, key=version_key)[-2:]
    if set(newest) != set(chosen[0]):
        chosen.append((newest[0], newest[1]))
    return [(f"Python {a} against {b} standard library", libs[a], libs[b]) for a, b in chosen]


def generated_pair(out: Path, files: int, rng: random.Random):
    left = out / "left"
    right = out / "right"
    per_folder = 100
    for index in range(files):
        folder = f"d{index // (per_folder * 100):03d}/d{(index // per_folder) % 100:02d}"
        name = f"{folder}/f{index % per_folder:02d}.txt"
        body = "".join(rng.choice("abcdefghij \n") for _ in range(rng.randint(50, 400)))
        changed = body
        if index % 100 == 7:  # 1 %: half keep their length, half do not
            changed = ("X" + body[1:]) if index % 200 == 7 else body + "extra\n"
        for root, text in ((left, body), (right, changed)):
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
    return f"two generated trees of {files:,} files, 1 % changed", str(left), str(right)


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def time_commands(commands, runs):
    """Median wall seconds and median processor seconds (user + system, all
    threads) of each command's runs. The commands take turns, run by run, so
    that a load that comes and goes falls on all of them alike. On a busy
    machine the wall time waits for a share of the processors; the processor
    time says how much work the run was."""
    for command in commands:  # warm the file cache
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = [[] for _ in commands]
    cpu = [[] for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            start = time.perf_counter()
            before = child_cpu_seconds()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[i].append(time.perf_counter() - start)
            cpu[i].append(child_cpu_seconds() - before)
    return [(statistics.median(t), statistics.median(c)) for t, c in zip(times, cpu)]


def bare_walk(library, left, right, runs):
    """The floor under listing both whole trees: every directory opened and
    read on as many threads as the library's pool, kinds from the directory
    itself, no status query and no names kept (folder_tree_bench --bare-walk)."""
    out = subprocess.run([library, "--bare-walk", left, right, str(runs)],
                         capture_output=True, text=True).stdout.strip()
    ms, _, rest = out.partition(" ms")
    try:
        return f"{float(ms):.0f} ms{rest}"
    except ValueError:
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kestrany", default=str(ROOT / "build/src/shell/kestrany"))
    parser.add_argument("--library", default=None,
                        help="folder_tree_bench binary, to time the library alone too")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--baseline", default=None,
                        help="another kestrany (an older build), timed beside the first")
    args = parser.parse_args()
    if not shutil.which("diff"):
        print("diff is not installed", file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory(prefix="kestrany_folder_bench_") as scratch:
        pairs = stdlib_pairs()
        if not pairs:
            print("fewer than two Python releases found: generated trees only")
        pairs.append(generated_pair(Path(scratch), args.files, random.Random(20261227)))

        print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors; "
              "wall time, then processor time (user + system)")
        print(f"{'pair':58} {'kestrany':>10} {'diff -rq':>10} {'ratio':>7}"
              f" {'cpu':>8} {'cpu':>8} {'ratio':>7}")
        for title, left, right in pairs:
            commands = [[args.kestrany, "--headless", "compare", left, right],
                        ["diff", "-rq", left, right]]
            if args.baseline:
                commands.append([args.baseline, "--headless", "compare", left, right])
            timed = time_commands(commands, args.runs)
            (ours, ours_cpu), (theirs, theirs_cpu) = timed[0], timed[1]
            print(f"{title:58} {ours * 1000:8.0f}ms {theirs * 1000:8.0f}ms {ours / theirs:6.2f}x"
                  f" {ours_cpu * 1000:6.0f}ms {theirs_cpu * 1000:6.0f}ms"
                  f" {ours_cpu / max(theirs_cpu, 1e-3):6.2f}x")
            print(f"    {left}\n    {right}")
            if args.baseline:
                before, before_cpu = timed[2]
                print(f"    baseline {before * 1000:.0f}ms ({before / theirs:.2f}x diff -rq),"
                      f" cpu {before_cpu * 1000:.0f}ms")
            if args.library:
                library = subprocess.run([args.library, left, right, str(args.runs)],
                                         capture_output=True, text=True).stdout.strip()
                print(f"    library alone: {library}")
                floor = bare_walk(args.library, left, right, args.runs)
                if floor:
                    print(f"    bare walk of both trees: {floor}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

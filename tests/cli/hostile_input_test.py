#!/usr/bin/env python3
"""Awkward and hostile input through the built binary, one row per case.

Pipes and devices, file names that carry patch syntax, blanks or bytes that are
no UTF-8, files in Latin-1 and UTF-16, encoding-only differences, unknown
extensions, a folder against a file, unreadable entries inside folders and a
full output device. Each row sets up its files in a fresh folder, runs one
shell command (the binary is $K) and checks the exit code, what standard
output and standard error hold, and, for patches, that patch(1) and git apply
turn the left file into the right one byte for byte.

    hostile_input_test.py --binary build/src/shell/kestrany
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def write(folder, name, data):
    path = os.path.join(folder, os.fsdecode(name) if isinstance(name, bytes) else name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def utf16le(text):
    return "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")


def utf16be(text):
    return "\ufeff".encode("utf-16-be") + text.encode("utf-16-be")


def applies(folder, left, right, patch_text, strip):
    """patch --fuzz=0 and git apply both give the right file from the left."""
    problems = []
    for tool in ("patch", "git"):
        work = tempfile.mkdtemp(dir=folder)
        target = os.path.join(work, "f")
        shutil.copyfile(left, target)
        if tool == "patch":
            command = ["patch", "--fuzz=0", "--batch", "--quiet", "f"]
        else:
            # git apply finds the file by the header names minus their first part.
            command = ["git", "apply", "--whitespace=nowarn", "-p%d" % strip, "-"]
        run = subprocess.run(command, cwd=work, input=patch_text, capture_output=True)
        with open(right, "rb") as f:
            expected = f.read()
        with open(target, "rb") as f:
            got = f.read()
        if run.returncode != 0 or got != expected:
            problems.append("%s: exit %d, %r, gives %r, wants %r"
                            % (tool, run.returncode, run.stderr[:200], got[:80], expected[:80]))
    return problems


# Each row: name, files (name -> bytes, names relative to the row's folder),
# the shell command, the exit code, texts standard output / error must hold,
# texts they must not hold, and for a patch the (left, right) pair it must turn
# one into the other (their header names must be L/f and R/f).
def rows(asan):
    pwned = b"R\n@@ -1,2 +1,2 @@\n a\n-b\n+PWNED\n.txt"
    table = [
        dict(name="process substitution of two different inputs differs",
             cmd="$K --headless compare <(printf 'a\\n') <(printf 'b\\n') --exit-code",
             code=1, out=["-a\n+b\n"]),
        dict(name="process substitution of the same input is identical",
             cmd="$K --headless compare <(printf 'a\\n') <(printf 'a\\n') --exit-code",
             code=0),
        dict(name="a named FIFO with a writer is read once and does not hang",
             files={"r.txt": b"x\nz\n"},
             cmd="mkfifo ff && (printf 'x\\ny\\n' > ff &) && timeout 20 $K --headless compare "
                 "ff r.txt --exit-code",
             code=1, out=[" x\n-y\n+z\n"]),
        dict(name="a FIFO inside a tree is not opened",
             files={"L/x": b"1", "R/x": b"1"},
             cmd="mkfifo L/p R/p && timeout 20 $K --headless compare L R --exit-code",
             code=1, out=["[~] p\n", "[=] x\n"]),
        dict(name="/dev/zero counted to its end is an error, not memory exhaustion",
             files={"r.txt": b"x\n"},
             cmd=("" if asan else "prlimit --as=4000000000 ")
                 + "$K --headless compare /dev/zero r.txt -f summary",
             code=2, err=["Error: cannot read /dev/zero: the input goes on beyond"]),
        dict(name="/dev/zero against a file differs at once",
             files={"r.txt": b"x\n"},
             cmd="timeout 20 $K --headless compare /dev/zero r.txt --exit-code",
             code=1, out=["Binary files /dev/zero and r.txt differ"]),
        dict(name="large binary files are compared in chunks, in little memory",
             cmd="head -c 50000000 /dev/urandom > a.bin && cp a.bin b.bin && "
                 "printf x | dd of=b.bin bs=1 seek=30000000 conv=notrunc 2>/dev/null && "
                 + ("" if asan else "prlimit --as=600000000 ")
                 + "$K --headless compare a.bin b.bin -f summary",
             code=0, out=["~1  =6249999\n"]),
        dict(name="a name carrying patch lines is quoted, so the patch changes nothing",
             files={"L.txt": b"a\nb\n", pwned: b"a\nb\n"},
             cmd="$K --headless compare L.txt R*.txt --exit-code > p.diff; echo $? ; "
                 "patch -p0 --batch < p.diff; cat L.txt",
             code=0, out=["0\n", "a\nb\n"], not_out=["PWNED"]),
        dict(name="the quoted header is written as git writes it",
             files={"L.txt": b"a\n", pwned: b"b\n"},
             cmd="$K --headless compare L.txt R*.txt",
             code=0, out=['+++ "R\\n@@ -1,2 +1,2 @@\\n a\\n-b\\n+PWNED\\n.txt"\n']),
        dict(name="a blank in a name is followed by a tab",
             files={"L/f": b"x\ny\n", "R/f": b"x\nz\n"},
             cmd="mv L 'L dir' && mv R 'R dir' && $K --headless compare 'L dir/f' 'R dir/f'",
             code=0, out=["--- L dir/f\t\n+++ R dir/f\t\n"]),
        dict(name="a name that is no UTF-8 is found",
             files={b"\xff.txt": b"a\n", "b.txt": b"b\n"},
             cmd="$K --headless compare $'\\xff.txt' b.txt --exit-code",
             code=1, out=['--- "\\377.txt"\n', "-a\n+b\n"]),
        dict(name="names that are no UTF-8 stay apart in a folder and show escaped",
             files={b"A/\xff.txt": b"1", b"A/\xfe.txt": b"1", b"B/\xff.txt": b"1"},
             cmd="$K --headless compare A B --exit-code",
             code=1, out=["[-] \\xfe.txt\n", "[=] \\xff.txt\n"]),
        dict(name="Latin-1 text gives a patch in Latin-1",
             files={"L/f": b"caf\xe9\nna\xefve\nend\n", "R/f": b"caf\xe9\nna\xefve!\nend\n"},
             cmd="$K --headless compare L/f R/f", code=0, patch=("L/f", "R/f")),
        dict(name="UTF-16 LE with CR LF gives a patch in UTF-16 LE",
             files={"L/f": utf16le("a\r\nb\r\nc\r\n"), "R/f": utf16le("a\r\nB\r\nc\r\n")},
             cmd="$K --headless compare L/f R/f", code=0, patch=("L/f", "R/f")),
        dict(name="UTF-16 LE gaining a last line",
             files={"L/f": utf16le("a\nb\nc"), "R/f": utf16le("a\nb\nc\nd\n")},
             cmd="$K --headless compare L/f R/f", code=0, patch=("L/f", "R/f")),
        dict(name="UTF-16 BE losing its last line end",
             files={"L/f": utf16be("a\nb\nc\n"), "R/f": utf16be("a\nb\nc")},
             cmd="$K --headless compare L/f R/f", code=0, patch=("L/f", "R/f")),
        dict(name="UTF-8 against the same text in UTF-16 differs only in encoding",
             files={"L/f": "a\nb\n".encode(), "R/f": utf16le("a\nb\n")},
             cmd="$K --headless compare L/f R/f --exit-code -f summary",
             code=1, out=["=3\n", "differ only in encoding (UTF-8 and UTF-16 LE)"]),
        dict(name="the patch of an encoding-only difference re-encodes the file",
             files={"L/f": "a\nb\n".encode(), "R/f": utf16le("a\nb\n")},
             cmd="$K --headless compare L/f R/f --exit-code",
             code=1, out=["differ only in encoding"], patch=("L/f", "R/f")),
        dict(name="a byte-order mark on one side only",
             files={"L/f": b"a\nb\n", "R/f": b"\xef\xbb\xbfa\nb\n"},
             cmd="$K --headless compare L/f R/f --exit-code",
             code=1, out=["differ only in the byte-order mark"], patch=("L/f", "R/f")),
        dict(name="a trailing odd byte in UTF-16",
             files={"L/f": utf16le("ab"), "R/f": utf16le("ab") + b"x"},
             cmd="$K --headless compare L/f R/f --exit-code -f summary",
             code=1, out=["~1"]),
        dict(name="the same bytes are identical",
             files={"L/f": utf16le("a\nb\n"), "R/f": utf16le("a\nb\n")},
             cmd="$K --headless compare L/f R/f --exit-code -f summary",
             code=0, not_out=["differ only"]),
        dict(name="with line endings ignored the CRs stay in the patch",
             files={"L/f": b"a\r\nb\r\nc\r\n", "R/f": b"a\nB\nc\n"},
             cmd="$K --headless compare L/f R/f --ignore-line-endings > p.diff && "
                 "cp L/f g && patch --fuzz=0 --batch --quiet g < p.diff && od -c g",
             code=0, out=["a  \\r  \\n   B  \\n   c  \\r  \\n"]),
        dict(name="unknown extensions are sniffed: .patch, .orig, .1 are text",
             files={"a.patch": b"x\n", "b.orig": b"y\n"},
             cmd="$K --headless compare a.patch b.orig",
             code=0, out=["-x\n+y\n"], not_out=["Binary files"]),
        dict(name="an unknown extension with zero bytes stays binary",
             files={"a.dat": b"x\0y", "b.1": b"x\n"},
             cmd="$K --headless compare a.dat b.1",
             code=0, out=["Binary files a.dat and b.1 differ"]),
        dict(name="an empty folder against a file is an error",
             files={"f.txt": b"x\n"},
             cmd="mkdir E && $K --headless compare E f.txt --exit-code",
             code=2, err=["Error: cannot compare the folder E with the file f.txt"]),
        dict(name="a file against a folder is an error",
             files={"f.txt": b"x\n", "D/g": b"1"},
             cmd="$K --headless compare f.txt D",
             code=2, err=["Error: cannot compare the folder D with the file f.txt"]),
        dict(name="a write error on standard output is reported",
             files={"a.txt": b"a\n", "b.txt": b"b\n"},
             cmd="$K --headless compare a.txt b.txt > /dev/full",
             code=2, err=["Error: cannot write the output: "]),
    ]
    if os.geteuid() == 0:
        table.append(dict(
            name="unreadable entries inside folders are reported, the rest listed",
            files={"L/f": b"1", "R/f": b"1", "L/h": b"3", "R/h": b"3",
                   "L/sub/g": b"2", "R/sub/g": b"2"},
            cmd="chmod 000 L/f R/sub && " + " ".join(UNPRIVILEGED)
                + " $K --headless compare L R --exit-code",
            code=2, out=["[~] f\n", "[=] h\n", "[~] sub/\n"],
            err=["Error: cannot read L/f: Permission denied",
                 "Error: cannot read R/sub: Permission denied"]))
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    with open(binary, "rb") as f:
        asan = b"__asan_init" in f.read()
    failures = []
    for row in rows(asan):
        folder = tempfile.mkdtemp(prefix="kestrany_hostile_")
        os.chmod(folder, 0o755)  # an unprivileged run must reach into it
        try:
            for name, data in row.get("files", {}).items():
                write(folder, name, data)
            env = dict(os.environ, K=binary, LC_ALL="C.UTF-8")
            run = subprocess.run(["bash", "-c", row["cmd"]], cwd=folder, env=env,
                                 capture_output=True, timeout=120)
            out = run.stdout.decode("utf-8", "backslashreplace")
            err = run.stderr.decode("utf-8", "backslashreplace")
            problems = []
            if run.returncode != row["code"]:
                problems.append("exit %d, wants %d" % (run.returncode, row["code"]))
            problems += ["stdout lacks %r" % s for s in row.get("out", []) if s not in out]
            problems += ["stdout holds %r" % s for s in row.get("not_out", []) if s in out]
            problems += ["stderr lacks %r" % s for s in row.get("err", []) if s not in err]
            if "patch" in row:
                left, right = (os.path.join(folder, p) for p in row["patch"])
                problems += applies(folder, left, right, run.stdout, 1)
            if problems:
                failures.append("%s:\n  %s\n  stdout: %r\n  stderr: %r"
                                % (row["name"], "\n  ".join(problems), out[:400], err[:400]))
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", folder])
            shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAIL " + failure)
    print("%d rows, %d failed" % (len(rows(asan)), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

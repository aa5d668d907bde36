// Starts the built kestrany as users do, with real standard streams, and checks
// that its unified output is a patch the usual tools apply exactly.

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

using kestrany::testing::readAll;
using kestrany::testing::TempDir;

// A code of -1 stands for a program that could not be started or that crashed, which no expected
// exit code here can be mistaken for.
struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Outcome runProgram(const QString& program, const QStringList& args, const QString& cwd,
                   const QByteArray& input = {}, bool withoutDisplay = false) {
    QProcess process;
    process.setWorkingDirectory(cwd);
    // Starts from the full environment, so PATH and the rest still work, and takes out what could
    // lead to a window. QT_QPA_PLATFORM goes too: a value such as "offscreen" would let a GUI
    // start without a display and hide the error.
    if (withoutDisplay) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DISPLAY"_qs);
        env.remove(u"WAYLAND_DISPLAY"_qs);
        env.remove(u"QT_QPA_PLATFORM"_qs);
        process.setProcessEnvironment(env);
    }
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    // Closing the channel gives the program its end of input once the queued bytes are written.
    // patch and git apply read until then and would otherwise keep waiting.
    process.closeWriteChannel();
    // While waiting, QProcess also reads both output streams into memory, so a long diff cannot
    // fill the pipe and block the program.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QString kestrany() {
    // QStringLiteral works on literals alone, so the build must define the macro as a quoted
    // string.
    return QStringLiteral(KESTRANY_BINARY_PATH);
}

TEST(KestranyProcess, HeadlessNeedsNoDisplayAndKeepsItsStreamsApart) {
    TempDir t;
    t.write(u"a.txt"_qs, "x\n");
    t.write(u"b.txt"_qs, "y\n");
    // With --exit-code, differing files give 1. The patch test below leaves the option out and
    // gets 0 for differing files.
    Outcome r = runProgram(
        kestrany(), {u"--headless"_qs, u"compare"_qs, u"a.txt"_qs, u"b.txt"_qs, u"--exit-code"_qs},
        t.path(), {}, true);
    EXPECT_EQ(r.code, 1) << r.err.constData();
    EXPECT_EQ(r.out, QByteArray("--- a.txt\n+++ b.txt\n@@ -1,1 +1,1 @@\n-x\n+y\n"));
    EXPECT_EQ(r.err, QByteArray());

    // The option is accepted after the command as well. A usage error gives 2, with the message on
    // the error stream and the help on standard output.
    r = runProgram(kestrany(), {u"compare"_qs, u"--headless"_qs}, t.path(), {}, true);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, QByteArray("Error: \"compare\" requires exactly two paths, got 0.\n\n"));
    EXPECT_TRUE(r.out.startsWith("Kestrany - headless diff tool\n"));
}

TEST(KestranyProcess, MergeWithoutAllFourPathsEndsBeforeAnyWindow) {
    TempDir t;
    // The first list leaves --output out entirely; the second uses the "=" form and ends with an
    // --output that has no value. Both must count as missing.
    for (const QStringList& args : {QStringList{u"--merge"_qs, u"--base"_qs, u"b"_qs, u"--left"_qs,
                                                u"l"_qs, u"--right"_qs, u"r"_qs},
                                    QStringList{u"--merge"_qs, u"--base=b"_qs, u"--left=l"_qs,
                                                u"--right=r"_qs, u"--output"_qs}}) {
        // No display: a window attempt would abort instead of exiting 2.
        const Outcome r = runProgram(kestrany(), args, t.path(), {}, true);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err,
                  QByteArray("kestrany --merge requires --base, --left, --right, and --output\n"));
        EXPECT_EQ(r.out, QByteArray());
    }
}

// Root reads every file, so as root the program runs as "nobody" here.
QStringList asUnprivileged(const QStringList& command) {
    if (::geteuid() != 0)
        return command;
    // Supplementary groups are dropped too, since they could still grant access after the user has
    // changed. The command is appended, so the caller can start the first element and pass on the
    // rest in either case.
    return QStringList{u"setpriv"_qs, u"--reuid=nobody"_qs, u"--regid=nogroup"_qs,
                       u"--clear-groups"_qs} +
           command;
}

TEST(KestranyProcess, UnreadableSidesAreAnErrorNotIdentical) {
    TempDir t;
    QFile::setPermissions(t.path(), QFile::Permissions(0x7755)); // rwxr-xr-x, as seen by others
    // Both files hold the same text, so a program that took a failed read for empty or equal
    // content would report no difference and exit with 0.
    const QString l1 = t.write(u"l1.txt"_qs, "same");
    const QString l2 = t.write(u"l2.txt"_qs, "same");
    // The owner loses the read right as well, so the read also fails when the tests run as an
    // ordinary user.
    QFile::setPermissions(l1, QFile::Permissions());
    QFile::setPermissions(l2, QFile::Permissions());
    const QString dir = t.mkdir(u"locked"_qs);
    t.mkdir(u"open"_qs);
    QFile::setPermissions(dir, QFile::Permissions());
    // This folder stays readable, so the error can come only from the locked one.
    QFile::setPermissions(t.filePath(u"open"_qs), QFile::Permissions(0x7755));

    struct Case {
        QStringList args;
        const char* error;
    };
    // The message names the path as it was given, not in absolute form. The reason after it comes
    // from the system, so just the start is compared.
    const Case cases[] = {
        {{u"l1.txt"_qs, u"l2.txt"_qs}, "Error: cannot read l1.txt: "},
        {{u"locked"_qs, u"open"_qs}, "Error: cannot read locked: "},
    };
    for (const Case& c : cases) {
        const QStringList command =
            asUnprivileged(QStringList{kestrany(), u"--headless"_qs, u"compare"_qs} + c.args +
                           QStringList{u"--exit-code"_qs});
        const Outcome r = runProgram(command.first(), command.mid(1), t.path());
        EXPECT_EQ(r.code, 2) << r.err.constData();
        EXPECT_TRUE(r.err.startsWith(c.error)) << r.err.constData();
        EXPECT_EQ(r.out, QByteArray());
    }
}

// Lines drawn from a small pool so that changes, repeats and moves all occur.
QByteArray randomText(std::mt19937& rng, bool crlf) {
    static const char* pool[] = {"alpha",     "beta", "",  "  gamma",   "delta\t",
                                 "ε unicode", "}",    "{", "return 0;", "x"};
    const int lines = std::uniform_int_distribution<int>(0, 30)(rng);
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += pool[std::uniform_int_distribution<int>(0, 9)(rng)];
        text += crlf ? "\r\n" : "\n";
    }
    // About one text in three that is not empty loses its final line end; with CRLF that is two
    // bytes.
    if (!text.isEmpty() && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        text.chop(crlf ? 2 : 1); // no line end at the end of the file
    return text;
}

// Splitting at "\n" leaves an empty last element when the text ends in a line end: "x\ny\n"
// becomes "x", "y" and "". Removing that element takes away the final line end, and inserting
// after it adds a line without one. With CRLF the "\r" stays in each element, so new lines must
// bring their own.
QByteArray mutate(std::mt19937& rng, const QByteArray& base, bool crlf) {
    QList<QByteArray> lines = base.split('\n');
    const int edits = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int e = 0; e < edits; ++e) {
        // The range includes the position after the last line. Inserting there is valid; removing
        // and changing do nothing.
        const int at = std::uniform_int_distribution<int>(0, int(lines.size()))(rng);
        switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0:
            lines.insert(at, crlf ? "inserted\r" : "inserted");
            break;
        case 1:
            if (at < lines.size())
                lines.removeAt(at);
            break;
        default:
            if (at < lines.size())
                lines[at] = crlf ? "changed\r" : "changed";
            break;
        }
    }
    QByteArray out = lines.join('\n');
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        out += crlf ? "\r\n" : "\n";
    return out;
}

TEST(KestranyProcess, UnifiedOutputAppliesWithPatchAndGitApplyByteForByte) {
    // The fixed seed makes a failing round repeatable; the round, algorithm and patch are printed
    // with each failure.
    std::mt19937 rng(20261221);
    for (int round = 0; round < 40; ++round) {
        // Rounds 3, 7, 11 and so on use CRLF. In rounds 4, 9, 14 and so on the right side is
        // unrelated to the left, which gives large diffs; the others get a few edits.
        const bool crlf = round % 4 == 3;
        const QByteArray left = randomText(rng, crlf);
        const QByteArray right = round % 5 == 4 ? randomText(rng, crlf) : mutate(rng, left, crlf);
        for (const char* algo : {"histogram", "myers", "patience"}) {
            TempDir t;
            t.write(u"L/f.txt"_qs, left);
            t.write(u"R/f.txt"_qs, right);
            const Outcome diff =
                runProgram(kestrany(),
                           {u"--headless"_qs, u"compare"_qs, u"L/f.txt"_qs, u"R/f.txt"_qs,
                            u"--algo"_qs, QString::fromLatin1(algo)},
                           t.path());
            ASSERT_EQ(diff.code, 0) << diff.err.constData();
            const std::string context =
                "round " + std::to_string(round) + " " + algo + "\n" + diff.out.toStdString();

            // patch -p0 picks L/f.txt, the one of the two names that exists here.
            t.write(u"p0/L/f.txt"_qs, left);
            // Without fuzz, patch refuses a hunk whose context does not match exactly, so a wrong
            // context line fails the test. --batch keeps it from asking questions.
            const Outcome patched =
                runProgram(u"patch"_qs, {u"-p0"_qs, u"--fuzz=0"_qs, u"--batch"_qs, u"--quiet"_qs},
                           t.filePath(u"p0"_qs), diff.out);
            // Equal sides give a patch without hunks, and the tools' exit codes for that are not
            // compared.
            if (left != right) {
                EXPECT_EQ(patched.code, 0)
                    << context << patched.out.constData() << patched.err.constData();
                EXPECT_EQ(readAll(t.filePath(u"p0/L/f.txt"_qs)), right) << context;
            }

            // git apply strips the first component, as with a/ and b/.
            t.write(u"g/f.txt"_qs, left);
            // The pool holds lines that end in a tab or, with CRLF, in "\r". nowarn keeps git's
            // whitespace settings from rejecting or altering them, which a byte-for-byte
            // comparison needs.
            const Outcome applied =
                runProgram(u"git"_qs, {u"apply"_qs, u"--whitespace=nowarn"_qs, u"-"_qs},
                           t.filePath(u"g"_qs), diff.out);
            if (left != right) {
                EXPECT_EQ(applied.code, 0) << context << applied.err.constData();
                EXPECT_EQ(readAll(t.filePath(u"g/f.txt"_qs)), right) << context;
            }
        }
    }
}

} // namespace

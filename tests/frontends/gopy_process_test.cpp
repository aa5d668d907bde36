// The Go and Python front ends through the built kestrany's semantic path:
// an equivalent rewrite is no change, a changed loop header is one.

#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

// Returns the exit code of one headless comparison, or -1 if the program does not start within 10
// seconds, finish within 60 or exit normally. No case expects -1, so such a failure cannot pass
// for a result. The file names are resolved against the temporary directory, the working directory
// of the process.
int compareExitCode(const TempDir& t, const QString& left, const QString& right) {
    QProcess process;
    process.setWorkingDirectory(t.path());
    process.start(
        QStringLiteral(KESTRANY_BINARY_PATH),
        {u"--headless"_s, u"compare"_s, left, right, u"--algo"_s, u"semantic"_s, u"--exit-code"_s});
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The expected code is 0 for no semantic change and 1 for a change. The command line names no
// language, so the suffix goes into both file names.
struct ProcessCase {
    const char* name;
    const char* suffix;
    QByteArray left;
    QByteArray right;
    int expected;
};

TEST(GoPythonProcess, SemanticExitCodes) {
    const ProcessCase cases[] = {
        {"go guard clause", ".go",
         "package p\n\nfunc f(ok bool) {\n\tif !ok {\n\t\treturn\n\t}\n\ta()\n\tb()\n}\n",
         "package p\n\nfunc f(ok bool) {\n\tif ok {\n\t\ta()\n\t\tb()\n\t}\n}\n", 0},
        {"go loop bound", ".go",
         "package p\n\nfunc f() {\n\tfor i := 0; i < 3; i++ {\n\t\tg()\n\t}\n}\n",
         "package p\n\nfunc f() {\n\tfor i := 0; i < 4; i++ {\n\t\tg()\n\t}\n}\n", 1},
        {"python while-true-break", ".py",
         "def f():\n    while True:\n        if not more():\n            break\n        step()\n",
         "def f():\n    while more():\n        step()\n", 0},
        {"python line inside a with block", ".py",
         "def f(p):\n    with open(p) as h:\n        h.read()\n        h.close()\n",
         "def f(p):\n    with open(p) as h:\n        h.read()\n", 1},
    };
    for (const ProcessCase& c : cases) {
        TempDir t;
        const QString a = u"a"_s + QLatin1String(c.suffix);
        const QString b = u"b"_s + QLatin1String(c.suffix);
        t.write(a, c.left);
        t.write(b, c.right);
        // Comparing a file with itself must give 0 first, so that a 1 from the next comparison can
        // be put down to the difference between the two sources.
        EXPECT_EQ(compareExitCode(t, a, a), 0) << c.name;
        EXPECT_EQ(compareExitCode(t, a, b), c.expected) << c.name;
    }
}

} // namespace

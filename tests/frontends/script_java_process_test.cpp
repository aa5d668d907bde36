// The TypeScript, JavaScript and Java front ends through the built kestrany:
// an equivalent rewrite is no change for the semantic algorithm only, and a
// real change still shows.

#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

// Runs the built program once in the directory of t and returns its exit code. The two file names
// are relative, so they resolve against that directory. A run without a usable exit code gives -1,
// which matches neither the 0 nor the 1 that the cases expect.
int compare(const TempDir& t, const QString& a, const QString& b, const QString& algo) {
    QProcess process;
    process.setWorkingDirectory(t.path());
    process.start(QStringLiteral(KESTRANY_BINARY_PATH),
                  {u"--headless"_s, u"compare"_s, a, b, u"--algo"_s, algo, u"--exit-code"_s});
    // The program gets 10 s to start and 60 s to finish. A crash is sorted out as well, because
    // exitCode() is meaningless after one. On a timeout the QProcess destructor kills the child.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000) ||
        process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// The texts left and right mean the same, while changed differs from left in meaning: the Java
// case swaps the results to c ? b : a.
struct ProcessCase {
    const char* name;
    const char16_t* extension;
    const char* left;
    const char* right;
    const char* changed;
};

const ProcessCase kCases[] = {
    {"typescript guard clause", u"ts",
     "export const x = 1\nfunction f(ok: boolean) {\n  if (!ok) return\n  go()\n  run()\n}\n",
     "export const x = 1\nfunction f(ok: boolean) {\n  if (ok) {\n    go();\n    run();\n  }\n}\n",
     "export const x = 1\nfunction f(ok: boolean) {\n  if (ok) {\n    go();\n  }\n}\n"},
    {"javascript while true", u"js",
     "function f() {\n  while (true) {\n    if (done) break\n    step()\n  }\n}\n",
     "function f() {\n  while (!done) {\n    step();\n  }\n}\n",
     "function f() {\n  while (!done) {\n    step(2);\n  }\n}\n"},
    {"java fold", u"java",
     "class K {\n  int f() {\n    if (c) {\n      return a;\n    } else {\n      return b;\n    }\n"
     "  }\n}\n",
     "class K {\n  int f() {\n    return c ? a : b;\n  }\n}\n",
     "class K {\n  int f() {\n    return c ? b : a;\n  }\n}\n"},
};

TEST(ScriptJavaProcess, EquivalentRewritesAreNoChangeOnlySemantically) {
    for (const ProcessCase& c : kCases) {
        TempDir t;
        const QString ext = QString::fromUtf16(c.extension);
        const QString a = u"a."_s + ext;
        const QString b = u"b."_s + ext;
        const QString d = u"c."_s + ext;
        t.write(a, c.left);
        t.write(b, c.right);
        t.write(d, c.changed);
        EXPECT_EQ(compare(t, a, b, u"semantic"_s), 0) << c.name;
        // Proves that the two texts do differ, so the semantic 0 cannot come from equal files.
        EXPECT_EQ(compare(t, a, b, u"histogram"_s), 1) << c.name;
        EXPECT_EQ(compare(t, a, d, u"semantic"_s), 1) << c.name;
    }
}

} // namespace

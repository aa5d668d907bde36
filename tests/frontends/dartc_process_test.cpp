// The C, C++ and Dart front ends through the built kestrany's semantic path:
// an equivalent rewrite is no change; an edit inside an include guard is one.

#include "support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

using kestrany::testing::TempDir;
using namespace Qt::StringLiterals;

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

struct ProcessCase {
    const char* name;
    const char* suffix;
    QByteArray left;
    QByteArray right;
    int expected;
};

TEST(DartCProcess, SemanticExitCodes) {
    const ProcessCase cases[] = {
        {"c header edited inside its guard", ".h",
         "#ifndef A_H\n#define A_H\nint f(int x);\n#endif\n",
         "#ifndef A_H\n#define A_H\nint f(long x);\n#endif\n", 1},
        {"c return-if fold", ".c",
         "int max(int a, int b) {\n  if (a > b) {\n    return a;\n  } else {\n    return b;\n  "
         "}\n}\n",
         "int max(int a, int b) {\n  return a > b ? a : b;\n}\n", 0},
        {"cpp guard clause", ".cpp",
         "void f(int* p) {\n  if (!p) return;\n  use(p);\n  done(p);\n}\n",
         "void f(int* p) {\n  if (p) {\n    use(p);\n    done(p);\n  }\n}\n", 0},
        // A guard that returns a value is no guard clause: without its return
        // the right side falls off the end when p is null.
        {"cpp guard returning a value", ".cpp",
         "int f(int* p) {\n  if (!p) return -1;\n  use(p);\n  return 0;\n}\n",
         "int f(int* p) {\n  if (p) {\n    use(p);\n    return 0;\n  }\n}\n", 1},
        {"cpp method body", ".cpp", "class A {\n  int f() { return 1; }\n};\n",
         "class A {\n  int f() { return 2; }\n};\n", 1},
        {"dart negated fold", ".dart",
         "int f(bool c) {\n  if (!c) {\n    return 1;\n  } else {\n    return 2;\n  }\n}\n",
         "int f(bool c) {\n  return c ? 2 : 1;\n}\n", 0},
        {"dart field initialiser", ".dart", "class A {\n  int x = 5;\n}\n",
         "class A {\n  int x = 6;\n}\n", 1},
    };
    for (const ProcessCase& c : cases) {
        TempDir t;
        const QString a = u"a"_s + QLatin1String(c.suffix);
        const QString b = u"b"_s + QLatin1String(c.suffix);
        t.write(a, c.left);
        t.write(b, c.right);
        EXPECT_EQ(compareExitCode(t, a, a), 0) << c.name;
        EXPECT_EQ(compareExitCode(t, a, b), c.expected) << c.name;
    }
}

} // namespace

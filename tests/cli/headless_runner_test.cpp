#include "cli/headless_options.h"
#include "cli/output_writers.h"
#include "diff/bytes/byte_diff.h"
#include "headless_harness.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrany::cli {
namespace {

using kestrany::diffBytes;
using kestrany::cli::writeBinaryResult;
using kestrany::cli::testing::runInProcess;
using kestrany::cli::testing::RunResult;
using kestrany::testing::TempDir;

const QString& usage() {
    static const QString text = headlessUsageText(buildHeadlessArgParser());
    return text;
}

TEST(HeadlessRunner, UsageErrorsPrintTheLineAnEmptyLineAndTheUsage) {
    struct Case {
        QStringList args;
        const char* errorStart;
    };
    const Case cases[] = {
        {{}, "Error: no command specified. "},
        {{u"diff"_qs, u"a"_qs, u"b"_qs}, "Error: unknown command \"diff\". "},
        {{u"Compare"_qs, u"a"_qs, u"b"_qs}, "Error: unknown command \"Compare\". "},
        {{u"compare"_qs}, "Error: \"compare\" requires exactly two paths, got 0.\n\n"},
        {{u"compare"_qs, u"a"_qs}, "Error: \"compare\" requires exactly two paths, got 1.\n\n"},
        {{u"compare"_qs, u"a"_qs, u"b"_qs, u"c"_qs},
         "Error: \"compare\" requires exactly two paths, got 3.\n\n"},
        {{u"--help"_qs, u"--foo"_qs},
         "Error: FormatException: Could not find an option named \"--foo\".\n\n"},
    };
    for (const Case& c : cases) {
        const auto r = runInProcess(c.args);
        const std::string name = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.code, 2) << name;
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.errorStart)))
            << name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(u"\n\n"_qs)) << name;
        EXPECT_EQ(r.err.count(u'\n'), 2) << name;
        EXPECT_EQ(r.out, usage()) << name;
    }
    // Both hints name the command to use.
    EXPECT_TRUE(runInProcess({}).err.contains(u"\"compare\""_qs));
    EXPECT_TRUE(runInProcess({u"x"_qs}).err.contains(u"\"compare\"."_qs));
}

TEST(HeadlessRunner, HelpWinsOverEverythingButAParseFailure) {
    for (const QStringList& args : {QStringList{u"compare"_qs, u"a"_qs, u"b"_qs, u"--help"_qs},
                                    QStringList{u"-h"_qs}, QStringList{u"nonsense"_qs, u"-h"_qs}}) {
        const auto r = runInProcess(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, usage());
        EXPECT_EQ(r.err, QString());
    }
}

TEST(HeadlessRunner, ExitCodesFollowTheResultOnlyWithExitCode) {
    TempDir t;
    const QString a = t.write(u"a.txt"_qs, "one\ntwo\n");
    const QString a2 = t.write(u"a2.txt"_qs, "one\ntwo\n");
    const QString b = t.write(u"b.txt"_qs, "one\nthree\n");
    struct Case {
        QStringList args;
        int code;
    };
    const Case cases[] = {
        {{u"compare"_qs, a, a2}, 0},
        {{u"compare"_qs, a, a2, u"--exit-code"_qs}, 0},
        {{u"compare"_qs, a, b}, 0},
        {{u"compare"_qs, a, b, u"--exit-code"_qs}, 1},
        {{u"--exit-code"_qs, u"compare"_qs, a, b, u"-f"_qs, u"json"_qs}, 1},
    };
    for (const Case& c : cases) {
        const auto r = runInProcess(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err, QString());
    }
}

TEST(HeadlessRunner, FormatsTextBinaryAndFolderResults) {
    TempDir t;
    const QString a = t.write(u"a.txt"_qs, "same\nold\n");
    const QString b = t.write(u"b.txt"_qs, "same\nnew\n");
    auto r = runInProcess({u"compare"_qs, a, b});
    EXPECT_EQ(r.out,
              u"--- "_qs + a + u"\n+++ "_qs + b + u"\n@@ -1,2 +1,2 @@\n same\n-old\n+new\n"_qs);
    r = runInProcess({u"compare"_qs, a, b, u"-f"_qs, u"summary"_qs});
    EXPECT_EQ(r.out, u"+0  -0  ~1  =2\n"_qs);
    r = runInProcess({u"compare"_qs, a, b, u"--format=json"_qs});
    EXPECT_TRUE(r.out.startsWith(u"[\n  {\n    \"status\": \"same\""_qs));

    // A text name against a name that is not a text name: bytes.
    const QString bin = t.write(u"b.bin"_qs, "same\nnew\n");
    r = runInProcess({u"compare"_qs, a, bin});
    EXPECT_EQ(r.out, u"Binary files "_qs + a + u" and "_qs + bin + u" differ\n"_qs);
    r = runInProcess({u"compare"_qs, a, bin, u"-f"_qs, u"summary"_qs});
    EXPECT_EQ(r.out, u"~1  =1\n"_qs);

    t.write(u"L/x.txt"_qs, "1");
    t.write(u"R/x.txt"_qs, "2");
    t.write(u"R/new/y"_qs, "y");
    r = runInProcess({u"compare"_qs, t.filePath(u"L"_qs), t.filePath(u"R"_qs), u"--exit-code"_qs});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, u"--- "_qs + t.filePath(u"L"_qs) + u"/\n+++ "_qs + t.filePath(u"R"_qs) +
                         u"/\n[+] new/\n[+] new/y\n[~] x.txt\n"_qs);
    // A folder against a file is no comparison, either way round, even when
    // the folder is empty.
    t.mkdir(u"Empty"_qs);
    for (const auto& [left, right] :
         {std::pair{t.filePath(u"L"_qs), a}, std::pair{a, t.filePath(u"Empty"_qs)}}) {
        r = runInProcess({u"compare"_qs, left, right, u"-f"_qs, u"summary"_qs});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.startsWith(u"Error: cannot compare the folder "_qs))
            << r.err.toStdString();
    }
    t.mkdir(u"E1"_qs);
    t.mkdir(u"E2"_qs);
    r = runInProcess({u"compare"_qs, t.filePath(u"E1"_qs), t.filePath(u"E2"_qs), u"--exit-code"_qs,
                      u"-f"_qs, u"summary"_qs});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, u"+0  -0  ~0  =0\n"_qs);
}

TEST(HeadlessRunner, TextOptionsReachTheDiff) {
    TempDir t;
    const QString a = t.write(u"a.txt"_qs, "Hello  World\r\nx\n");
    const QString b = t.write(u"b.txt"_qs, "hello world\nx\n");
    EXPECT_EQ(runInProcess({u"compare"_qs, a, b, u"--exit-code"_qs}).code, 1);
    EXPECT_EQ(runInProcess({u"compare"_qs, a, b, u"--exit-code"_qs, u"--ignore-case"_qs,
                            u"--ignore-whitespace"_qs, u"--ignore-line-endings"_qs})
                  .code,
              0);
    // After "--" an option-looking argument is a path.
    const auto r = runInProcess({u"compare"_qs, u"--"_qs, u"-x"_qs, b});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, u"Error: path not found: -x\n"_qs);
}

TEST(HeadlessRunner, ReportsMissingAndUnreadablePaths) {
    TempDir t;
    const QString a = t.write(u"a.txt"_qs, "a\n");
    auto r = runInProcess({u"compare"_qs, t.filePath(u"no1"_qs), t.filePath(u"no2"_qs)});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, u"Error: path not found: "_qs + t.filePath(u"no1"_qs) + u'\n');
    EXPECT_EQ(r.out, QString());
    r = runInProcess({u"compare"_qs, a, t.filePath(u"no2"_qs)});
    EXPECT_EQ(r.err, u"Error: path not found: "_qs + t.filePath(u"no2"_qs) + u'\n');

    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString locked1 = t.write(u"l1.txt"_qs, "secret");
    const QString locked2 = t.write(u"l2.txt"_qs, "other");
    QFile::setPermissions(locked1, QFileDevice::Permissions());
    QFile::setPermissions(locked2, QFileDevice::Permissions());
    // Two unreadable sides are an error, not "identical".
    r = runInProcess({u"compare"_qs, locked1, locked2, u"--exit-code"_qs});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith(u"Error: cannot read "_qs + locked1 + u": "_qs))
        << r.err.toStdString();
    const QString dir = t.mkdir(u"locked"_qs);
    QFile::setPermissions(dir, QFileDevice::Permissions());
    r = runInProcess({u"compare"_qs, dir, t.mkdir(u"open"_qs)});
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith(u"Error: cannot read "_qs + dir + u": "_qs))
        << r.err.toStdString();
}

TEST(HeadlessRunner, SemanticLanguageComesFromTheArgumentsAsTyped) {
    EXPECT_EQ(semanticLanguageForPaths(u"a.go"_qs, u"b.txt"_qs), u"go"_qs);
    EXPECT_EQ(semanticLanguageForPaths(u"a.go"_qs, u"b.rs"_qs), u"go"_qs);
    EXPECT_EQ(semanticLanguageForPaths(u"a.txt"_qs, u"b.rs"_qs), u"rust"_qs);
    EXPECT_EQ(semanticLanguageForPaths(u"a.rb"_qs, u"b.txt"_qs), std::nullopt);
    EXPECT_EQ(semanticLanguageForPaths(u"https://h/x.py?raw=1"_qs, u"b"_qs), std::nullopt);
    EXPECT_EQ(semanticLanguageForPaths(u"s3://b/k/main.py"_qs, u"b"_qs), u"python"_qs);
}

TEST(HeadlessRunner, SemanticWithoutFrontEndFallsBackToALineDiff) {
    TempDir t;
    const QString a = t.write(u"a.txt"_qs, "x\ny\n");
    const QString b = t.write(u"b.txt"_qs, "x\nz\n");
    const auto r =
        runInProcess({u"compare"_qs, a, b, u"--algo"_qs, u"semantic"_qs, u"-f"_qs, u"summary"_qs});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, u"+0  -0  ~1  =2\n"_qs);
}

} // namespace
} // namespace kestrany::cli

namespace kestrany::cli {
namespace {

using kestrany::cli::testing::runInProcess;
using kestrany::cli::testing::RunResult;
using kestrany::testing::TempDir;

// Binary pairs are read in chunks: every format must say what the rows of the
// whole files say, across chunk ends and past the end of the shorter side.
TEST(HeadlessRunner, ChunkedByteComparisonMatchesTheWholeFileRows) {
    constexpr int kChunk = 64 << 10;
    const auto bytes = [](int size, std::initializer_list<int> flips) {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 7 + 3) & 0xFF);
        for (int at : flips)
            b[at] = char(b[at] ^ 0x55);
        return b;
    };
    const struct {
        const char* name;
        QByteArray left;
        QByteArray right;
    } cases[] = {
        {"both empty", {}, {}},
        {"equal across chunks", bytes(3 * kChunk + 5, {}), bytes(3 * kChunk + 5, {})},
        {"differences at a chunk end", bytes(2 * kChunk, {kChunk - 1, kChunk}),
         bytes(2 * kChunk, {})},
        {"right longer by a partial row", bytes(kChunk + 3, {}), bytes(kChunk + 13, {})},
        {"left longer by chunks", bytes(3 * kChunk + 1, {5}), bytes(kChunk, {})},
    };
    for (const auto& c : cases) {
        TempDir t;
        // No text extension and zero bytes: compared as bytes.
        const QString l = t.write(u"l.bin"_qs, c.left);
        const QString r = t.write(u"r.bin"_qs, c.right);
        for (const QString& format : {u"json"_qs, u"summary"_qs, u"unified"_qs}) {
            QString whole;
            QTextStream wholeOut(&whole);
            writeBinaryResult(diffBytes(c.left, c.right), l, r, format, wholeOut);
            wholeOut.flush();
            const RunResult run = runInProcess({u"compare"_qs, l, r, u"-f"_qs, format});
            EXPECT_EQ(run.code, 0) << c.name;
            EXPECT_EQ(run.out, whole) << c.name << " " << format.toStdString();
        }
    }
}

// The executable makes its application object only when a run may wait in an
// event loop: two local files never ask for one; a folder or a remote side
// must, before its work starts.
TEST(HeadlessRunner, OnlyFolderAndRemoteRunsAskForAnEventLoop) {
    TempDir t;
    const QString a = t.write(u"a.txt"_qs, "one\n");
    const QString b = t.write(u"b.txt"_qs, "two\n");
    const QString bin = t.write(u"c.bin"_qs, QByteArray("\0\1", 2));
    const QString left = t.mkdir(u"left"_qs);
    const QString right = t.mkdir(u"right"_qs);
    t.write(u"left/f.txt"_qs, "x\n");
    const struct {
        const char* name;
        QStringList paths;
        bool asks;
    } cases[] = {
        {"two text files", {a, b}, false},
        {"a text file and a binary one", {a, bin}, false},
        {"a missing path", {a, t.path() + u"/none"_qs}, false},
        {"two folders", {left, right}, true},
        {"a folder and a file", {left, a}, false},
        {"a remote left side", {u"https://example.invalid/a.txt"_qs, a}, true},
        {"a remote right side", {a, u"https://example.invalid/b.txt"_qs}, true},
    };
    for (const auto& c : cases) {
        int asked = 0;
        int fetchesBeforeAsking = 0;
        testing::FakeFetcher fetcher;
        fetcher.answer = [&](const QString&) {
            if (asked == 0)
                ++fetchesBeforeAsking;
            return RemoteFetchResult{QByteArray("remote\n"), {}};
        };
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        HeadlessEnvironment env;
        env.out = &out;
        env.err = &err;
        env.fetcher = &fetcher;
        env.tempFolder = t.path();
        env.needsEventLoop = [&asked] { ++asked; };
        runHeadless(QStringList{u"--headless"_qs, u"compare"_qs} + c.paths, env);
        EXPECT_EQ(asked > 0, c.asks) << c.name;
        EXPECT_EQ(fetchesBeforeAsking, 0) << c.name;
    }
}

} // namespace
} // namespace kestrany::cli

// What the dynamic loader maps for a headless run: a local comparison must not
// pay for the network clients (Qt Network, OpenSSL), which only a run with a
// remote side loads, from the module beside the executable.

#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

using kestrany::testing::TempDir;

struct Outcome {
    int code = -1;
    QByteArray out;
    QByteArray err; // the run's own error lines and the loader's trace
};

Outcome runTracingLibraries(const QStringList& args, const QString& cwd) {
    QProcess process;
    process.setWorkingDirectory(cwd);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_DEBUG"_qs, u"libs"_qs);
    env.remove(u"LD_DEBUG_OUTPUT"_qs);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRANY_BINARY_PATH), QStringList{u"--headless"_qs} + args);
    if (!process.waitForStarted(10000))
        return {};
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(HeadlessStartup, ALocalRunMapsNoNetworkLibrary) {
    TempDir t;
    t.write(u"a.txt"_qs, "x\n");
    t.write(u"b.txt"_qs, "y\n");
    const Outcome r =
        runTracingLibraries({u"compare"_qs, u"a.txt"_qs, u"b.txt"_qs, u"--exit-code"_qs}, t.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QByteArray("--- a.txt\n+++ b.txt\n@@ -1,1 +1,1 @@\n-x\n+y\n"));
    ASSERT_TRUE(r.err.contains("libQt6Core.so")) << "no loader trace: " << r.err.constData();
    for (const char* library :
         {"libQt6Network.so", "libcrypto.so", "libssl.so", "libkestrany_cli_remote"})
        EXPECT_FALSE(r.err.contains(library)) << library;
}

TEST(HeadlessStartup, ARemoteSideLoadsTheNetworkModuleBesideTheExecutable) {
    TempDir t;
    t.write(u"b.txt"_qs, "y\n");
    // Nothing listens on port 1 of the loopback address: the fetch is refused at once.
    const Outcome r =
        runTracingLibraries({u"compare"_qs, u"http://127.0.0.1:1/a.txt"_qs, u"b.txt"_qs}, t.path());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, QByteArray());
    EXPECT_TRUE(r.err.contains("libkestrany_cli_remote")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("libQt6Network.so"));
    EXPECT_TRUE(r.err.contains("Error: failed to fetch http://127.0.0.1:1/a.txt: "));
}

} // namespace

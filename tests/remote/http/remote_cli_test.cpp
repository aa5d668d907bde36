// The built program compares an http:// side fetched from a local server, as a
// user would run it, and leaves no temporary file behind.

#include "remote/servers/local_http_server.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::LocalHttpServer;
using testing::TempDir;

// A code of -1 stands for a run without a usable exit status: it did not start, timed out or
// crashed. The program's own results expected in these tests are 0, 1 and 2, so the cases stay
// apart.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program with its own temporary folder, so that what it leaves there shows.
Outcome runKestrany(const QStringList& arguments, const QString& folder, const QString& tmp) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // The child inherits the caller's environment apart from these changes. Without the display
    // variables and a preset Qt platform, the run has to manage with --headless alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRANY_BINARY_PATH),
                  QStringList{QStringLiteral("--headless"), QStringLiteral("compare")} + arguments);
    // False covers both a program that cannot start and one still running after 60 seconds. The
    // default Outcome goes back then, and QProcess's destructor kills a process that is still
    // running.
    if (!process.waitForFinished(60000))
        return {};
    // exitCode() has a meaning only after a normal exit, so a crash becomes -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Only names starting with kestrany_ count, so other entries in the folder do not fail a test.
QStringList leftovers(const QString& tmp) {
    return QDir(tmp).entryList({QStringLiteral("kestrany_*")}, QDir::AllEntries | QDir::Hidden);
}

class RemoteCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so the tests can rely on a
        // valid port.
        ASSERT_TRUE(server_.started()) << server_.errors().toStdString();
        tmp_ = work_.mkdir(QStringLiteral("tmp"));
        work_.write(QStringLiteral("b.txt"), "bearer ok\nand more\n");
    }

    LocalHttpServer server_;
    TempDir work_;
    QString tmp_;
};

TEST_F(RemoteCliTest, ComparesAnHttpSideFetchedWithAnAuthHeader) {
    const Outcome r =
        runKestrany({server_.url(QStringLiteral("/bearer.txt")), QStringLiteral("b.txt"),
                     QStringLiteral("--auth-header"), QStringLiteral("Authorization: Bearer good"),
                     QStringLiteral("--exit-code")},
                    work_.path(), tmp_);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The line both sides share shows as context, with a leading space, and the second line of
    // b.txt as an addition. That one difference is why --exit-code gives 1 above.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\n bearer ok\n+and more\n"))) << r.out.toStdString();
    // The fetched side went through a temporary file named after the address's last segment.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("--- ") + tmp_ + QStringLiteral("/kestrany_")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("_bearer.txt\n+++ b.txt\n"))) << r.out.toStdString();
    EXPECT_EQ(r.err.toStdString(), "");
    EXPECT_EQ(leftovers(tmp_), QStringList());

    // Identical sides: 0.
    work_.write(QStringLiteral("same.txt"), "bearer ok\n");
    const Outcome same =
        runKestrany({server_.url(QStringLiteral("/bearer.txt")), QStringLiteral("same.txt"),
                     QStringLiteral("--auth-header"), QStringLiteral("Authorization: Bearer good"),
                     QStringLiteral("--exit-code")},
                    work_.path(), tmp_);
    EXPECT_EQ(same.code, 0) << same.err.toStdString();
    EXPECT_EQ(leftovers(tmp_), QStringList());
}

TEST_F(RemoteCliTest, AFailedFetchIsAnErrorThatNamesTheAddressWithoutItsSecrets) {
    // The address carries a password and a query. The message expected below keeps the user name,
    // host, port and path, but neither the password nor anything from the question mark on.
    QString url = server_.url(QStringLiteral("/bearer.txt?sig=s3cret"));
    url.replace(QStringLiteral("http://"), QStringLiteral("http://user:pa55@"));
    const Outcome r = runKestrany({url, QStringLiteral("b.txt"), QStringLiteral("--auth-header"),
                                   QStringLiteral("Authorization: Bearer wrong")},
                                  work_.path(), tmp_);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, QString());
    // Comparing the whole text, not a part of it, makes the test fail if a secret turns up
    // anywhere in the message.
    EXPECT_EQ(r.err.toStdString(),
              "Error: failed to fetch http://user@127.0.0.1:" + std::to_string(server_.port()) +
                  "/bearer.txt: Authentication failed\n");
    EXPECT_EQ(leftovers(tmp_), QStringList());
}

} // namespace
} // namespace kestrany

// The built program compares an ftp:// side fetched from a private FTP
// server, as a user would run it.

#include "remote/ftp/local_ftp_servers.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::ScriptedFtpServer;
using testing::TempDir;

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome runKestrany(const QStringList& arguments, const QString& home) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRANY_BINARY_PATH),
                  QStringList{QStringLiteral("--headless"), QStringLiteral("compare")} + arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(FtpCliTest, ComparesAnFtpSideWithEitherFormOfCredential) {
    ScriptedFtpServer server;
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    QFile file(server.root() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\ntwo\nthree\n");
    file.close();
    TempDir home;
    const QString local = home.write(QStringLiteral("local.txt"), "one\n2\nthree\n");
    const QString port = QString::number(server.port());

    const Outcome inLocation = runKestrany(
        {QStringLiteral("ftp://alice:secret@127.0.0.1:") + port + QStringLiteral("/a.txt"), local},
        home.path());
    EXPECT_EQ(inLocation.code, 0) << inLocation.err.toStdString();
    EXPECT_TRUE(inLocation.out.contains(QStringLiteral("-two"))) << inLocation.out.toStdString();
    EXPECT_TRUE(inLocation.out.contains(QStringLiteral("+2")));

    const Outcome withOptions =
        runKestrany({QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/a.txt"), local,
                     QStringLiteral("--ftp-user=alice"), QStringLiteral("--ftp-password=secret")},
                    home.path());
    EXPECT_EQ(withOptions.code, 0) << withOptions.err.toStdString();
    EXPECT_TRUE(withOptions.out.contains(QStringLiteral("-two")));
}

TEST(FtpCliTest, WrongPasswordAndMissingFileExitTwo) {
    ScriptedFtpServer server;
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    TempDir home;
    const QString local = home.write(QStringLiteral("local.txt"), "x\n");
    const QString port = QString::number(server.port());

    const Outcome wrong = runKestrany(
        {QStringLiteral("ftp://alice:n0tsecret@127.0.0.1:") + port + QStringLiteral("/a.txt"),
         local},
        home.path());
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Login failed (530)")))
        << wrong.err.toStdString();
    EXPECT_FALSE(wrong.err.contains(QStringLiteral("n0tsecret")));

    const Outcome missing = runKestrany(
        {QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/none.txt"), local},
        home.path());
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("File not found (550)")))
        << missing.err.toStdString();
}

} // namespace
} // namespace kestrany

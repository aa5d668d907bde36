// The built program compares an scp:// side fetched from a private OpenSSH
// server, as a user would run it.

#include "local_sshd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using testing::LocalSshd;
using testing::TempDir;

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// HOME is a scratch folder: the user's own known_hosts never takes part.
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

TEST(SftpCliTest, ComparesAnScpSideWithTheHostKeyOptions) {
    if (!LocalSshd::available())
        GTEST_SKIP() << "openssh-server is not installed";
    LocalSshd server;
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    const QString remote = server.dataFolder() + QStringLiteral("/left.txt");
    QFile file(remote);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\ntwo\nthree\n");
    file.close();
    TempDir home;
    const QString local = home.write(QStringLiteral("right.txt"), "one\n2\nthree\n");
    const QString location =
        QStringLiteral("scp://root@127.0.0.1:%1%2").arg(server.port()).arg(remote);
    const QString password = QStringLiteral("--ssh-password=") + testing::kSshdPassword;

    // Unknown host, no option: refused, with the fingerprint to check and no secret echoed.
    const Outcome refused = runKestrany({location, local, password}, home.path());
    EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(server.hostKeyFingerprint())) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--accept-new-host-key")));
    EXPECT_FALSE(refused.err.contains(testing::kSshdPassword));

    const Outcome accepted = runKestrany(
        {location, local, password, QStringLiteral("--accept-new-host-key")}, home.path());
    EXPECT_EQ(accepted.code, 0) << accepted.err.toStdString();
    EXPECT_TRUE(accepted.out.contains(QStringLiteral("-two"))) << accepted.out.toStdString();
    EXPECT_TRUE(accepted.out.contains(QStringLiteral("+2")));
    // The run's acceptance is not written anywhere.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.ssh/known_hosts")));

    // Listed in known_hosts: no option needed; the key file logs in as well.
    home.write(QStringLiteral(".ssh/known_hosts"), server.hostKeyLine().toLatin1() + '\n');
    const QString key = server.makeUserKey(QStringLiteral("cli_key"), QStringLiteral("ed25519"),
                                           QStringLiteral("pass phrase"));
    const Outcome known = runKestrany({location, local, QStringLiteral("--ssh-key=") + key,
                                       QStringLiteral("--ssh-passphrase=pass phrase"),
                                       QStringLiteral("--format=summary")},
                                      home.path());
    EXPECT_EQ(known.code, 0) << known.err.toStdString();
    EXPECT_FALSE(known.out.isEmpty());
}

} // namespace
} // namespace kestrany

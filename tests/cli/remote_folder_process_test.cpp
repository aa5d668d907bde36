// The built program compares a local folder with an ftp:// and an scp:// folder
// on private servers, as a user would run it: the remote side is listed, the
// pairs are judged by size, and SFTP host keys follow the run's policy.

#include "remote/ftp/local_ftp_servers.h"
#include "remote/ssh/local_sshd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::LocalSshd;
using testing::ScriptedFtpServer;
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
    env.insert(u"HOME"_s, home);
    env.insert(u"TMPDIR"_s, home);
    for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRANY_BINARY_PATH),
                  QStringList{u"--headless"_s, u"compare"_s} + arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The remote tree below folder; the local one in home/local: a.txt of the same
// size, b.txt of another, sub/ only remote, only-local.txt only local.
QString makeTrees(const QString& folder, const TempDir& home) {
    writeFile(folder + u"/a.txt"_s, "remote\n");
    writeFile(folder + u"/b.txt"_s, "short\n");
    writeFile(folder + u"/sub/c.txt"_s, "c\n");
    home.write(u"local/a.txt"_s, "REMOTE\n");
    home.write(u"local/b.txt"_s, "a longer line\n");
    home.write(u"local/only-local.txt"_s, "l\n");
    return home.path() + u"/local"_s;
}

const QString kEntries = u"[+] sub/\n[+] sub/c.txt\n[=] a.txt\n[~] b.txt\n[-] only-local.txt\n"_s;

TEST(RemoteFolderCliTest, ListsAnFtpFolder) {
    ScriptedFtpServer server;
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    TempDir home;
    const QString local = makeTrees(server.root() + u"/pub"_s, home);
    const QString port = QString::number(server.port());

    const QString folder = u"ftp://alice:secret@127.0.0.1:"_s + port + u"/pub/"_s;
    const Outcome listed = runKestrany({local, folder, u"--exit-code"_s}, home.path());
    EXPECT_EQ(listed.code, 1) << listed.err.toStdString();
    EXPECT_EQ(listed.err, QString());
    EXPECT_EQ(listed.out, u"--- "_s + local + u"/\n+++ ftp://alice@127.0.0.1:"_s + port +
                              u"/pub/\n"_s + kEntries)
        << listed.out.toStdString();

    // The same folder with the login from the options, on the left.
    const Outcome options =
        runKestrany({u"ftp://127.0.0.1:"_s + port + u"/pub/"_s, local, u"--ftp-user=alice"_s,
                     u"--ftp-password=secret"_s, u"--format=summary"_s},
                    home.path());
    EXPECT_EQ(options.code, 0) << options.err.toStdString();
    EXPECT_FALSE(options.out.isEmpty());

    const Outcome wrong = runKestrany(
        {local, u"ftp://alice:n0tsecret@127.0.0.1:"_s + port + u"/pub/"_s}, home.path());
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, QString());
    EXPECT_TRUE(wrong.err.startsWith(u"Error: failed to list ftp://alice@127.0.0.1:"_s))
        << wrong.err.toStdString();
    EXPECT_TRUE(wrong.err.contains(u"Login failed (530)"_s)) << wrong.err.toStdString();
    EXPECT_FALSE(wrong.err.contains(u"n0tsecret"_s));
}

TEST(RemoteFolderCliTest, ListsAnSftpFolderUnderTheHostKeyPolicy) {
    if (!LocalSshd::available())
        GTEST_SKIP() << "openssh-server is not installed";
    LocalSshd server;
    ASSERT_TRUE(server.started()) << server.failure().toStdString();
    TempDir home;
    const QString remote = server.dataFolder() + u"/tree"_s;
    const QString local = makeTrees(remote, home);
    const QString folder = u"scp://root@127.0.0.1:%1%2/"_s.arg(server.port()).arg(remote);
    const QString password = u"--ssh-password="_s + testing::kSshdPassword;

    // An unknown host without the option: refused, naming the fingerprint.
    const Outcome refused = runKestrany({local, folder, password}, home.path());
    EXPECT_EQ(refused.code, 2) << refused.out.toStdString();
    EXPECT_EQ(refused.out, QString());
    EXPECT_TRUE(refused.err.contains(server.hostKeyFingerprint())) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(u"--accept-new-host-key"_s));
    EXPECT_FALSE(refused.err.contains(testing::kSshdPassword));

    const Outcome accepted = runKestrany(
        {local, folder, password, u"--accept-new-host-key"_s, u"--exit-code"_s}, home.path());
    EXPECT_EQ(accepted.code, 1) << accepted.err.toStdString();
    EXPECT_EQ(accepted.out, u"--- "_s + local + u"/\n+++ "_s + folder + u"\n"_s + kEntries)
        << accepted.out.toStdString();
    EXPECT_FALSE(QFile::exists(home.path() + u"/.ssh/known_hosts"_s));

    // Known from known_hosts: no option needed.
    home.write(u".ssh/known_hosts"_s, server.hostKeyLine().toLatin1() + '\n');
    const Outcome known = runKestrany({local, folder, password}, home.path());
    EXPECT_EQ(known.code, 0) << known.err.toStdString();
    EXPECT_TRUE(known.out.endsWith(kEntries)) << known.out.toStdString();
}

} // namespace
} // namespace kestrany

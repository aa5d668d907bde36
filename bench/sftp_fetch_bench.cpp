// Fetching a 50 MiB file over SFTP from a private local sshd: the program's own
// client against OpenSSH's sftp, in one run, on the same server, file and
// cipher. Prints the median of a few rounds of each and the ratio (ours ÷ sftp;
// below 1 is faster).
//
//     sftp_fetch_bench [rounds]      (needs /usr/sbin/sshd, ssh-keygen, sftp)

#include "remote/ssh/sftp_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace kestrany;

namespace {

// The input is written whole and the channel then closed, so a child reading stdin sees its end. A
// child that fails to start or runs past 120 seconds gives -1. Merged channels put stderr into
// what is printed when the exit code is not zero.
int run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(120000))
        return -1;
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s\n", process.readAll().constData());
    return process.exitCode();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: of 4 values, index 2, the third smallest. The list must not be empty, which at least one
// round ensures.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Declared before the server process, so it is destroyed after it: the keys, config and data
    // files outlive sshd on every return path.
    QTemporaryDir dir;
    const QString base = dir.path();
    const QString hostKey = base + QStringLiteral("/host");
    const QString userKey = base + QStringLiteral("/user");
    if (run(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
             QStringLiteral("-N"), QString(), QStringLiteral("-f"), hostKey}) != 0 ||
        run(QStringLiteral("ssh-keygen"),
            {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
             QStringLiteral("-N"), QString(), QStringLiteral("-f"), userKey}) != 0)
        return 2;
    QFile::copy(userKey + QStringLiteral(".pub"), base + QStringLiteral("/authorized_keys"));
    // Port 0 lets the system choose a free port. The number is read while the probe still listens,
    // and closing it frees the port for sshd.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    QFile config(base + QStringLiteral("/sshd_config"));
    config.open(QIODevice::WriteOnly);
    // The first arg fills in the port; the second fills %2 and both uses of %3 in one pass.
    config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\n"
                                "AuthorizedKeysFile %3/authorized_keys\nStrictModes no\nUsePAM no\n"
                                "PermitRootLogin yes\nPidFile %3/sshd.pid\n"
                                "Subsystem sftp internal-sftp\nLogLevel ERROR\n")
                     .arg(port)
                     .arg(hostKey, base)
                     .toUtf8());
    // Flushes the config to disk before sshd reads it.
    config.close();
    QDir().mkpath(QStringLiteral("/run/sshd"));
    QProcess sshd;
    // -D keeps sshd in the foreground, so this QProcess holds the server itself and terminate()
    // below reaches it.
    sshd.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"),
                                                  QStringLiteral("-f"), config.fileName()});
    bool up = false;
    // Each try waits up to 100 ms and then pauses 25 ms, so the loop gives up after about 25
    // seconds at most, or about 5 when connections are refused at once.
    for (int i = 0; i < 200 && !up; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        up = socket.waitForConnected(100);
        if (!up)
            QThread::msleep(25);
    }
    if (!up) {
        std::fprintf(stderr, "sshd did not start\n");
        return 2;
    }
    const QString remote = base + QStringLiteral("/file.bin");
    {
        QFile file(remote);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The product wraps at 32 bits and its top byte is kept: i = 1 gives 158, i = 2 gives 60.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        for (int i = 0; i < 50; ++i)
            file.write(block);
    }
    QFile knownHosts(base + QStringLiteral("/known_hosts"));
    knownHosts.open(QIODevice::WriteOnly);
    {
        QFile pub(hostKey + QStringLiteral(".pub"));
        pub.open(QIODevice::ReadOnly);
        // OpenSSH looks up a host on a non-default port as [host]:port. With strict checking, sftp
        // refuses the server unless this entry matches.
        knownHosts.write(QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + pub.readAll());
    }
    knownHosts.close();

    SftpRequest request;
    request.location.user = QStringLiteral("root");
    request.location.host = QStringLiteral("127.0.0.1");
    request.location.port = port;
    request.location.path = remote;
    request.credential = SshKeyCredential{userKey, std::nullopt};
    request.hostKeyCheck = [](const QString&, int, const HostKey&) {};

    const QString target = base + QStringLiteral("/copy.bin");
    // The old copy is removed before the timer starts, so a leftover from an earlier round cannot
    // pass the size check. The time includes starting the sftp process and logging in. "-b -"
    // makes sftp take the get command from stdin, and -1 marks a failed round.
    const auto sftpRound = [&](const QString& cipher) {
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        const int code = run(QStringLiteral("sftp"),
                             {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-"),
                              QStringLiteral("-P"), QString::number(port), QStringLiteral("-i"),
                              userKey, QStringLiteral("-c"), cipher, QStringLiteral("-o"),
                              QStringLiteral("UserKnownHostsFile=") + knownHosts.fileName(),
                              QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
                              QStringLiteral("root@127.0.0.1")},
                             (QStringLiteral("get ") + remote + u' ' + target + u'\n').toUtf8());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        return code == 0 && QFileInfo(target).size() == 50 << 20 ? ms : -1.0;
    };
    const auto oursRound = [&] {
        QElapsedTimer timer;
        timer.start();
        const RemoteFetchResult result = fetchSftpFileBlocking(request);
        // Written out too, as sftp does, so that both do the same work.
        QFile out(target);
        // Opening for writing truncates the previous copy, so no removal is needed here.
        out.open(QIODevice::WriteOnly);
        out.write(result.bytes);
        // Closing flushes the buffered bytes inside the timed span.
        out.close();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        return result.bytes.size() == 50 << 20 ? ms : -1.0;
    };

    std::vector<double> ours, theirsGcm, theirsChacha;
    for (int i = 0; i < rounds; ++i) {
        // Interleaved, so that both see the same machine load.
        ours.push_back(oursRound());
        theirsGcm.push_back(sftpRound(QStringLiteral("aes256-gcm@openssh.com")));
        theirsChacha.push_back(sftpRound(QStringLiteral("chacha20-poly1305@openssh.com")));
        // Checked before any median is taken, so a -1 never gets sorted in among real times.
        if (ours.back() < 0 || theirsGcm.back() < 0 || theirsChacha.back() < 0) {
            std::fprintf(stderr, "a round failed\n");
            return 2;
        }
    }
    const double a = median(ours), b = median(theirsGcm), c = median(theirsChacha);
    std::printf("sftp fetch of 50 MiB from a local sshd, median of %d rounds\n", rounds);
    std::printf("  kestrany (aes256-gcm)            %8.1f ms\n", a);
    std::printf("  OpenSSH sftp (aes256-gcm)        %8.1f ms\n", b);
    std::printf("  OpenSSH sftp (chacha20-poly1305) %8.1f ms\n", c);
    std::printf("  ratio kestrany / sftp, same cipher: %.2f\n", a / b);
    // sshd gets five seconds to exit; if it is still running then, the QProcess destructor kills
    // it.
    sshd.terminate();
    sshd.waitForFinished(5000);
    return 0;
}

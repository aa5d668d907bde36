/*
 * Runs a real sshd on a free loopback port, with its host key, configuration, log and password
 * file in a temporary folder. The constructor does all the work in order: it makes the key, the
 * shadow file and the configuration, launches the server in its own mount namespace, then probes
 * the port until it accepts a connection. Its early returns on an error leave the reason in
 * failure_. The host key methods read the key files written there, and makeUserKey() adds to the
 * authorized_keys file that the configuration names, so it also works while the server runs.
 */
#include "local_sshd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kestrany::testing {

// Returns the tool's exit code, or -1 if it did not start, ran longer than 60 seconds or crashed.
// Standard error is merged into the output, which is filled in even for a non-zero exit code but
// left untouched when the wait fails.
int runTool(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool LocalSshd::available() {
    return QFileInfo(QStringLiteral("/usr/sbin/sshd")).isExecutable() &&
           QFileInfo(QStringLiteral("/usr/bin/ssh-keygen")).isExecutable();
}

// Port 0 lets the system choose. The listening socket closes when this returns, which leaves the
// number for sshd to bind.
int LocalSshd::freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

LocalSshd::LocalSshd(const SshdOptions& options) : hostKeyType_(options.hostKeyType) {
    const QString base = dir_.path();
    QDir().mkpath(dataFolder());
    // Mode 0705: accounts other than the owner can list and enter the folder, so a session that
    // does not run as the owner still reaches the files.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    const QString hostKey = base + QStringLiteral("/host_") + options.hostKeyType;
    QStringList keygen{QStringLiteral("-q"),
                       QStringLiteral("-t"),
                       options.hostKeyType,
                       QStringLiteral("-N"),
                       QString(),
                       QStringLiteral("-f"),
                       hostKey};
    // Only RSA gets an explicit size; other key types use the default of ssh-keygen.
    if (options.hostKeyType == u"rsa")
        keygen << QStringLiteral("-b") << QStringLiteral("2048");
    if (runTool(QStringLiteral("/usr/bin/ssh-keygen"), keygen) != 0) {
        failure_ = QStringLiteral("ssh-keygen failed");
        return;
    }
    // The shadow file the server sees: root with the test password.
    QString hash;
    if (runTool(QStringLiteral("openssl"),
                {QStringLiteral("passwd"), QStringLiteral("-6"), kSshdPassword}, &hash) != 0) {
        failure_ = QStringLiteral("openssl passwd failed");
        return;
    }
    // The system's file is only read. In the copy, the second field of root's line becomes the new
    // hash, so "root:*:1:0" turns into "root:<hash>:1:0", and other accounts keep their lines. The
    // "root:" prefix guarantees that the second field exists.
    QFile shadowIn(QStringLiteral("/etc/shadow"));
    QByteArray shadow;
    if (shadowIn.open(QIODevice::ReadOnly)) {
        for (QByteArray line : shadowIn.readAll().split('\n')) {
            if (line.startsWith("root:")) {
                QList<QByteArray> fields = line.split(':');
                // The tool's output ends in a newline, which would break the line in two if it
                // stayed.
                fields[1] = hash.trimmed().toLatin1();
                line = fields.join(':');
            }
            // Splitting leaves an empty item after the last newline; it must not become a blank
            // line.
            if (!line.isEmpty())
                shadow += line + '\n';
        }
    }
    dir_.write(QStringLiteral("shadow"), shadow);
    dir_.write(QStringLiteral("authorized_keys"), QByteArray());
    // sshd opens this file with the rights of the user logging in, so others need to be able to
    // read it.
    QFile::setPermissions(base + QStringLiteral("/authorized_keys"), QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ReadOther);
    port_ = freePort();
    // StrictModes is off because sshd would otherwise refuse a key file below a folder that others
    // can write to, as temporary folders usually are. Without PAM, sshd checks passwords against
    // /etc/shadow itself, which is the copy made above once it is mounted. internal-sftp needs no
    // separate helper program.
    QStringList config{
        QStringLiteral("Port %1").arg(port_),
        QStringLiteral("ListenAddress 127.0.0.1"),
        QStringLiteral("HostKey ") + hostKey,
        QStringLiteral("AuthorizedKeysFile ") + base + QStringLiteral("/authorized_keys"),
        QStringLiteral("StrictModes no"),
        QStringLiteral("UsePAM no"),
        QStringLiteral("PermitRootLogin yes"),
        QStringLiteral("PasswordAuthentication yes"),
        QStringLiteral("KbdInteractiveAuthentication no"),
        QStringLiteral("PidFile ") + base + QStringLiteral("/sshd.pid"),
        QStringLiteral("Subsystem sftp internal-sftp"),
        QStringLiteral("LogLevel VERBOSE"),
    };
    // Limits the RSA host key to SHA-2 signatures, leaving out the older ssh-rsa with SHA-1.
    if (options.hostKeyType == u"rsa")
        config << QStringLiteral("HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256");
    if (!options.ciphers.isEmpty())
        config << QStringLiteral("Ciphers ") + options.ciphers;
    // For most keywords sshd keeps the first value it reads, so these lines can add settings but
    // seldom replace the ones above. Standing last also lets them open a Match block, which runs
    // to the end of the file.
    config << options.extraConfig;
    dir_.write(QStringLiteral("sshd_config"), config.join(u'\n').toUtf8() + '\n');
    // Debian's sshd refuses to start without this privilege separation folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // With a file instead of a pipe, nobody has to drain the output while the server runs, and
    // log() can read it at any time.
    process_->setStandardOutputFile(base + QStringLiteral("/sshd.log"));
    // unshare -m gives the shell its own mount namespace, so the bind mount hides /etc/shadow from
    // this sshd alone and goes away with it. exec replaces the shell and -D keeps sshd in the
    // foreground, so process_ is the server itself and its state and signals apply to it. -e sends
    // the log to standard error, and so to sshd.log.
    const QString script = QStringLiteral("mount --bind '%1/shadow' /etc/shadow && exec "
                                          "/usr/sbin/sshd -D -e -f '%1/sshd_config'")
                               .arg(base);
    process_->start(QStringLiteral("unshare"),
                    {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    // This only tells that unshare was launched; whether sshd came up is found out by the probing
    // below.
    if (!process_->waitForStarted(10000)) {
        failure_ = QStringLiteral("sshd did not start");
        return;
    }
    // A refused connection fails at once, so 200 attempts with pauses of 25 ms come to about 5
    // seconds, longer if connecting hangs.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Checked before each probe, so that a failed mount or a rejected configuration is
        // reported with its log at once.
        if (process_->state() != QProcess::Running) {
            failure_ = QStringLiteral("sshd ended: ") + log();
            return;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (probe.waitForConnected(200)) {
            // An accepted TCP connection is proof enough; the probe is dropped without an SSH
            // handshake.
            probe.abort();
            started_ = true;
            return;
        }
        QThread::msleep(25);
    }
    failure_ = QStringLiteral("sshd did not listen: ") + log();
}

LocalSshd::~LocalSshd() {
    // process_ is null when the constructor gave up before the launch. sshd first gets the chance
    // to end by itself, and is killed after 5 seconds.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
}

QString LocalSshd::log() const {
    QFile file(dir_.path() + QStringLiteral("/sshd.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString LocalSshd::hostKeyLine() const {
    QFile file(dir_.path() + QStringLiteral("/host_") + hostKeyType_ + QStringLiteral(".pub"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList fields = QString::fromLatin1(file.readAll()).split(u' ');
    return QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(port_).arg(fields.value(0), fields.value(1));
}

QString LocalSshd::hostKeyFingerprint() const {
    QString output;
    runTool(QStringLiteral("/usr/bin/ssh-keygen"),
            {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
             QStringLiteral("-f"),
             dir_.path() + QStringLiteral("/host_") + hostKeyType_ + QStringLiteral(".pub")},
            &output);
    // ssh-keygen prints "256 SHA256:... comment (ED25519)", so the second field is the fingerprint
    // with its SHA256: prefix. value() gives an empty string when the output has no such field.
    return output.split(u' ').value(1);
}

// Returns the path of the private key, or an empty string if ssh-keygen fails. The name must be
// new in the folder, because ssh-keygen asks before it overwrites a file. Without authorise, the
// key pair exists but the server does not know it.
QString LocalSshd::makeUserKey(const QString& name, const QString& type, const QString& passphrase,
                               bool authorise) {
    const QString path = dir_.path() + u'/' + name;
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                          passphrase,           QStringLiteral("-f"), path};
    if (type == u"rsa")
        arguments << QStringLiteral("-b") << QStringLiteral("2048");
    if (runTool(QStringLiteral("/usr/bin/ssh-keygen"), arguments) != 0)
        return {};
    if (authorise) {
        QFile pub(path + QStringLiteral(".pub"));
        QFile keys(dir_.path() + QStringLiteral("/authorized_keys"));
        // Appending keeps the keys authorised earlier, and each .pub file ends in a newline, so
        // they stay one to a line. sshd reads the file at each login attempt, so no restart is
        // needed.
        if (pub.open(QIODevice::ReadOnly) && keys.open(QIODevice::Append))
            keys.write(pub.readAll());
    }
    return path;
}

} // namespace kestrany::testing

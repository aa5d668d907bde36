/*
 * Runs the Python server script as a child process, learns its port from the "PORT " line it
 * prints, and builds the base address from that number.
 */
#include "remote/cloud/local_cloud_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>

namespace kestrany::testing {

LocalCloudServer::LocalCloudServer(const QString& mode, const QString& root)
    : process_(std::make_unique<QProcess>()) {
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    process_->start(python, {QStringLiteral(KESTRANY_CLOUD_TEST_SERVER), QStringLiteral("--mode"),
                             mode, QStringLiteral("--root"), root});
    const QDeadlineTimer deadline(20000);
    QByteArray output;
    // The line may arrive in pieces, so output is gathered until a newline shows that the port
    // number is whole. The 20-second deadline or the end of the process also stops the loop.
    // Without a PORT line port_ stays 0, which started() reports as false.
    while (!deadline.hasExpired() && !output.contains('\n') &&
           process_->state() != QProcess::NotRunning) {
        process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        output += process_->readAllStandardOutput();
    }
    if (output.startsWith("PORT "))
        port_ = output.mid(5).trimmed().toInt();
}

LocalCloudServer::~LocalCloudServer() {
    if (process_->state() != QProcess::NotRunning) {
        // kill() returns before the process is gone, hence the wait.
        process_->kill();
        process_->waitForFinished(5000);
    }
}

QString LocalCloudServer::base() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_);
}

QString LocalCloudServer::errors() const {
    return QString::fromLocal8Bit(process_->readAllStandardError());
}

} // namespace kestrany::testing

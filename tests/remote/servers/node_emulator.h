#pragma once

// A test server from the npm registry (installed into third_party/test_servers
// by ./test), run with node on 127.0.0.1 on a port of its own choosing and
// stopped with the test. It is ready once its output names the port.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace kestrany::testing {

class NodeEmulator {
  public:
    // arguments: what node is given (flags, the script, the server's own
    // options); listening: a pattern whose first group is the port.
    NodeEmulator(const QString& script, const QStringList& arguments,
                 const QRegularExpression& listening) {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty() || !QFile::exists(script)) {
            missing_ = true;
            return;
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(node, arguments);
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(200);
            output_ += QString::fromUtf8(process_.readAll());
            if (const QRegularExpressionMatch match = listening.match(output_); match.hasMatch()) {
                port_ = match.captured(1).toInt();
                return;
            }
        }
    }
    ~NodeEmulator() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    NodeEmulator(const NodeEmulator&) = delete;
    NodeEmulator& operator=(const NodeEmulator&) = delete;

    // node or the installed server is not there (the test skips, saying so).
    bool missing() const { return missing_; }
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    QString output() const { return output_; }

  private:
    QProcess process_;
    QString output_;
    int port_ = 0;
    bool missing_ = false;
};

} // namespace kestrany::testing

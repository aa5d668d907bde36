#pragma once

// The single-instance hand-over: a running window listens on a loopback port,
// and a later start hands it a request as one JSON line. The port file in the
// per-user runtime folder (0700, the file 0600) holds the port and, on its
// second line, a random token; a request must carry the token, so only this
// user's processes are obeyed. A merge waits on its connection for the
// window's answer, so the handing start can exit with the merge's outcome.

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace kestrany {

inline constexpr const char* kPortFileName = "kestrany_port.txt";
inline constexpr int kHandoverConnectTimeoutMs = 2000;
inline constexpr qsizetype kMaxRequestLineBytes = 64 * 1024;

struct OpenRequest {
    QString left;
    QString right;
    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

struct MergeHandover {
    QString base;
    QString left;
    QString right;
    QString output;
    friend bool operator==(const MergeHandover&, const MergeHandover&) = default;
};

using InstanceRequest = std::variant<OpenRequest, MergeHandover>;

// One request line, or nothing when it is not JSON, not an object, carries
// another token, names another action, or lacks a path (values are trimmed).
std::optional<InstanceRequest> parseInstanceMessage(const QByteArray& line,
                                                    const QByteArray& token);

// {"action":"merge","base":…,"left":…,"right":…,"output":…,"token":…} and a line feed.
QByteArray mergeRequestLine(const QString& base, const QString& left, const QString& output,
                            const QString& right, const QByteArray& token);

// {"action":"open","left":…,"right":…,"token":…} and a line feed.
QByteArray openRequestLine(const QString& left, const QString& right, const QByteArray& token);

// A fresh random token (hex) for a starting listener.
QByteArray newInstanceToken();

// "<port>\n<token>": what the listener writes into the port file.
QByteArray portFileContent(quint16 port, const QByteArray& token);

// The answer line a window sends back on a merge's connection.
QByteArray mergeAnswerLine(bool saved);

enum class HandoverOutcome {
    notDelivered, // no window took it: this start becomes the merge window
    saved,        // the running window merged and saved: exit 0
    notSaved      // delivered, but discarded or the window went away: exit 1
};

// Reads the port file in the folder, connects to 127.0.0.1 within two seconds,
// sends the merge request and waits for the window's answer.
HandoverOutcome handMergeToRunningInstance(const QString& base, const QString& left,
                                           const QString& output, const QString& right,
                                           const QString& folder);

// A second plain start with two paths: the running window opens them in a new
// tab. True when delivered.
bool handOpenToRunningInstance(const QString& left, const QString& right, const QString& folder);

} // namespace kestrany

#pragma once

// The single-instance hand-over: a running window listens on a loopback port,
// and a later start hands it a request as one JSON line. The port file and a
// random token live in the per-user runtime folder (0700, files 0600); a request
// must carry the token, so only this user's processes are obeyed.

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace kestrany {

inline constexpr const char* kPortFileName = "kestrany_port.txt";
inline constexpr const char* kTokenFileName = "kestrany_token.txt";
inline constexpr int kHandoverConnectTimeoutMs = 2000;

struct OpenRequest {
    QString left;
    QString right;
    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

struct MergeRequest {
    QString base;
    QString left;
    QString right;
    QString output;
    friend bool operator==(const MergeRequest&, const MergeRequest&) = default;
};

using InstanceRequest = std::variant<OpenRequest, MergeRequest>;

// One request line, or nothing when it is not JSON, not an object, carries
// another token, names another action, or lacks a path (values are trimmed).
std::optional<InstanceRequest> parseInstanceMessage(const QByteArray& line, const QByteArray& token);

// {"action":"merge","base":…,"left":…,"right":…,"output":…,"token":…} and a line feed.
QByteArray mergeRequestLine(const QString& base, const QString& left, const QString& output,
                            const QString& right, const QByteArray& token);

// A fresh random token (hex) for a starting listener.
QByteArray newInstanceToken();

// Reads the port and token from the folder, connects to 127.0.0.1 within two
// seconds and sends the merge request. False on any failure.
bool sendMergeToRunningInstance(const QString& base, const QString& left, const QString& output,
                                const QString& right, const QString& folder);

} // namespace kestrany

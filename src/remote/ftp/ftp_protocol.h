#pragma once

// The text side of FTP: failures inside the client, replies read from the
// control connection (multi-line replies, bounded lines), passive-mode
// replies, time stamps, and the MLSD and LIST listing formats.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kestrany {

enum class FtpErrorKind { connection, auth, notFound, timeout, protocol, isDirectory };
QString memberName(FtpErrorKind kind);

class FtpException : public std::exception {
  public:
    FtpException(FtpErrorKind kind, QString message);
    FtpErrorKind kind() const { return kind_; }
    const QString& message() const { return message_; }
    // "FtpException(FtpErrorKind.<kind>, <message>)"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    FtpErrorKind kind_;
    QString message_;
    std::string what_;
};

struct FtpReply {
    int code = 0;
    QString text; // after the code and its separator; lines of a multi-line reply joined by "\n"
    friend bool operator==(const FtpReply&, const FtpReply&) = default;
};

// Longest reply line, and most lines of one multi-line reply, that the reader
// keeps: a server that sends more is broken or hostile.
inline constexpr int kFtpMaxReplyLine = 8192;
inline constexpr int kFtpMaxReplyLines = 1000;

// Turns the bytes of the control connection into replies. A line longer than
// the bound, or a multi-line reply with too many lines, throws FtpException
// (protocol); the reader is then unusable.
class FtpReplyReader {
  public:
    void feed(const QByteArray& bytes);
    bool hasReply() const { return !replies_.empty(); }
    FtpReply takeReply();

  private:
    void line(const QString& text);

    QByteArray partial_;
    std::optional<int> multiCode_;
    QStringList multiLines_;
    std::deque<FtpReply> replies_;
};

// The port of an EPSV reply "(|||6446|)", or nothing.
std::optional<int> parseEpsvPort(const QString& text);
// The port of a PASV reply "(h1,h2,h3,h4,p1,p2)", or nothing. The host part is
// never used: data connections go to the control connection's peer.
std::optional<int> parsePasvPort(const QString& text);

// "YYYYMMDDHHMMSS[.fraction]" as a UTC moment; nothing when shorter or not numeric.
std::optional<QDateTime> parseFtpTimestamp(const std::optional<QString>& text);

struct FtpListEntry {
    QString name;
    bool isDirectory = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified; // UTC
    friend bool operator==(const FtpListEntry&, const FtpListEntry&) = default;
};

// The answer to MLSD: "fact=value;fact=value; name" lines. Unreadable lines are skipped.
std::vector<FtpListEntry> parseMlsdListing(const QString& text);
// The answer to LIST: Unix "ls -l" lines, and the DOS lines some Windows
// servers send ("01-02-24  03:04PM  <DIR>  name"). Unreadable lines are skipped.
std::vector<FtpListEntry> parseUnixListing(const QString& text);

} // namespace kestrany

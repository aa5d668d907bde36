#pragma once

// SFTP version 3 over the "sftp" subsystem of an SSH session channel (RFC 4254),
// and the three operations the program needs: fetch a file (at most 50 MiB,
// with progress and cancellation), read its metadata, list a folder. Each
// operation opens its own connection and closes it before it returns. Blocking:
// the asynchronous face (sftp_dispatch.h) runs them on worker threads.

#include "remote/core/remote_credential.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/ssh/ssh_transport.h"
#include "remote/ssh/ssh_wire.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

namespace sftp {
inline constexpr int init = 1, version = 2, open = 3, close = 4, read = 5, opendir = 11,
                     readdir = 12, stat = 17, status = 101, handle = 102, data = 103, name = 104,
                     attrs = 105;
}

inline constexpr quint32 kSftpReadLength = 32768;
// Reads in flight at once: enough to keep a fast link busy, small enough for
// the channel window below.
inline constexpr int kSftpReadsInFlight = 64;
inline constexpr quint32 kChannelWindow = 8 * 1024 * 1024;
inline constexpr quint32 kChannelMaxPacket = 65536;
// An SFTP packet longer than this is refused (reads are 32 KiB; sshd's
// listings come in replies of at most 100 names).
inline constexpr quint32 kMaxSftpPacket = 4 * 1024 * 1024;
// A listing of more entries than this is refused.
inline constexpr int kMaxDirectoryEntries = 1000000;

struct SftpAttrs {
    std::optional<quint64> size;
    std::optional<quint32> permissions;
    std::optional<QDateTime> modified; // UTC, whole seconds
    bool isDirectory() const { return permissions && (*permissions & 0xF000) == 0x4000; }
};

struct SftpDirEntry {
    QString name;
    bool isDirectory = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
};

class SshChannel {
  public:
    explicit SshChannel(SshTransport& transport) : transport_(transport) {}
    // Opens a session channel and starts the sftp subsystem on it.
    void openSftpSubsystem();
    // Reads one message and acts on it; returns its number.
    int pump();
    QByteArray read(qsizetype n);
    void write(const QByteArray& bytes);
    // CHANNEL_EOF and CHANNEL_CLOSE, errors ignored.
    void close();
    bool isOpen() const { return open_; }

  private:
    SshTransport& transport_;
    quint32 remoteChannel_ = 0;
    quint64 remoteWindow_ = 0;
    quint32 remoteMaxPacket_ = 0;
    quint64 localWindow_ = kChannelWindow;
    QByteArray inbox_;
    qsizetype inboxOffset_ = 0;
    bool eof_ = false;
    bool closed_ = false;
    bool open_ = false;
};

// Called between READ requests; true stops the transfer.
using SftpCancelCheck = std::function<bool()>;
// received and the total from STAT (when known).
using SftpProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

class SftpSession {
  public:
    explicit SftpSession(SshChannel& channel) : channel_(channel) {}
    void init();
    SftpAttrs stat(const QString& path);
    QByteArray readFile(const QString& path, std::optional<qint64> size,
                        const SftpCancelCheck& cancelled, const SftpProgress& progress);
    std::vector<SftpDirEntry> readDirectory(const QString& path);

    void sendPacket(int type, const QByteArray& body);
    std::pair<int, QByteArray> readPacket();

  private:
    quint32 nextId() { return nextId_++; }
    QByteArray openHandle(int type, const QString& path);
    void closeHandle(const QByteArray& handle);
    void sendRead(quint32 id, const QByteArray& handle, quint64 offset, quint32 length);

    SshChannel& channel_;
    quint32 nextId_ = 1;
};

SftpAttrs parseSftpAttrs(SshReader& reader);
[[noreturn]] void sftpStatusError(qint64 code, const QString& path);

// An authenticated connection with its SFTP session; closes itself.
class SftpConnection {
  public:
    // Connects (the host-key check included), authenticates with the
    // credential, opens the sftp subsystem.
    static std::unique_ptr<SftpConnection> open(std::unique_ptr<SshByteStream> stream,
                                                const SftpLocation& location,
                                                const RemoteCredential& credential,
                                                const HostKeyCheck& check);
    ~SftpConnection();
    SftpSession& sftp() { return sftp_; }
    SshTransport& transport() { return transport_; }

  private:
    explicit SftpConnection(std::unique_ptr<SshByteStream> stream)
        : transport_(std::move(stream)), channel_(transport_), sftp_(channel_) {}
    SshTransport transport_;
    SshChannel channel_;
    SftpSession sftp_;
};

// How an operation reaches its server: the default connects over TCP; tests
// hand in a scripted peer.
using SshStreamFactory = std::function<std::unique_ptr<SshByteStream>(
    const QString& host, int port, std::shared_ptr<SshAbort> abort)>;
SshStreamFactory tcpStreamFactory();

struct SftpRequest {
    SftpLocation location;
    RemoteCredential credential;
    HostKeyCheck hostKeyCheck;
    SshStreamFactory connect = tcpStreamFactory();
    std::shared_ptr<SshAbort> abort = std::make_shared<SshAbort>();
};

// Each throws RemoteFetchException (an SshException or a format error
// mapped to its kind; a cancelled request as {cancelled, "Cancelled"}).
RemoteFetchResult fetchSftpFileBlocking(const SftpRequest& request,
                                        const std::function<void(double)>& progress = {});
RemoteMetadata fetchSftpMetadataBlocking(const SftpRequest& request);
std::vector<SftpDirEntry> listSftpDirectoryBlocking(const SftpRequest& request);

RemoteFetchException mapSshError(const SshException& error, bool cancelled);

// The child's location text: "scp://user@host[:port]" + folder path + "/" + name.
QString sftpChildLocation(const SftpLocation& folder, const QString& name);

} // namespace kestrany

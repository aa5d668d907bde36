/*
 * Carries a remote file fetch, metadata query or folder listing through three layers: a channel
 * that turns SSH messages into a byte stream under flow control, a session that frames SFTP
 * packets on that stream, and a connection that sets up both. Once the channel is confirmed,
 * pump() takes in the incoming messages; read() and write() both call it while they wait, so they
 * share the inbox and the window counters. Setup must run in the order handshake, authentication,
 * subsystem, SFTP init. The blocking entry points at the end go through runOperation, which turns
 * failures into RemoteFetchException.
 */
#include "remote/ssh/sftp_client.h"

#include "remote/ssh/ssh_auth.h"

#include <QHash>
#include <map>

namespace kestrany {

namespace {

namespace chan {
constexpr int globalRequest = 80, requestFailure = 82, open = 90, openConfirmation = 91,
              openFailure = 92, windowAdjust = 93, data = 94, extendedData = 95, eof = 96,
              close = 97, request = 98, success = 99, failure = 100;
}

// Messages raised here reach the caller of an operation as RemoteFetchErrorKind::unknown, or as
// cancelled when the request was aborted, because mapSshError has no kind of its own for protocol
// errors.
[[noreturn]] void protocolError(const QString& message) {
    throw SshException(SshErrorKind::protocol, message);
}

} // namespace

// ---- channel ----

void SshChannel::openSftpSubsystem() {
    // Our own channel number is 0, as a connection carries a single channel. The window announced
    // here must equal the initial localWindow_, since pump() counts received data against that
    // figure.
    SshWriter open;
    open.writeByte(chan::open).writeText(QStringLiteral("session"));
    open.writeUint32(0).writeUint32(kChannelWindow).writeUint32(kChannelMaxPacket);
    transport_.sendPacket(open.toBytes());
    for (;;) {
        const QByteArray reply = transport_.readPacket();
        const int type = quint8(reply.at(0));
        SshReader reader(reply);
        reader.readByte();
        if (type == chan::openFailure) {
            reader.readUint32();
            const quint32 code = reader.readUint32();
            const QString description = reader.readText();
            protocolError(QStringLiteral("channel open failed (") + QString::number(code) +
                          QStringLiteral("): ") + description);
        }
        if (type != chan::openConfirmation)
            continue;
        // The first field is the recipient channel, our own 0. The server's number after it must
        // be kept, because messages sent to the channel are addressed with it.
        reader.readUint32();
        remoteChannel_ = reader.readUint32();
        remoteWindow_ = reader.readUint32();
        // A maximum of 0 would make every chunk in write() empty and its loop endless, so the
        // value is raised to at least 1.
        remoteMaxPacket_ = std::max<quint32>(1, reader.readUint32());
        break;
    }
    // Set before the subsystem is requested, so that close() still sends EOF and CLOSE when the
    // server refuses it.
    open_ = true;
    SshWriter request;
    request.writeByte(chan::request).writeUint32(remoteChannel_);
    request.writeText(QStringLiteral("subsystem"))
        .writeBool(true)
        .writeText(QStringLiteral("sftp"));
    transport_.sendPacket(request.toBytes());
    // The answer may be preceded by window adjustments or other messages. Going through pump()
    // applies them instead of losing them, and the loop ends on success, failure or the end of the
    // channel.
    for (;;) {
        const int type = pump();
        if (type == chan::success)
            return;
        if (type == chan::failure)
            protocolError(QStringLiteral("server refused the sftp subsystem"));
        if (eof_ || closed_)
            protocolError(QStringLiteral("channel closed before enough data"));
    }
}

// Blocks until the transport delivers one message, then updates the window, inbox or end flags
// that read() and write() test in their loops. Unlisted types change nothing, but their number is
// still returned, which is how openSftpSubsystem() sees success and failure.
int SshChannel::pump() {
    const QByteArray message = transport_.readPacket();
    const int type = quint8(message.at(0));
    SshReader reader(message);
    reader.readByte();
    switch (type) {
    case chan::windowAdjust:
        reader.readUint32();
        // remoteWindow_ is 64 bits wide, so adding a 32-bit amount to an already bounded value
        // cannot wrap before the limit is applied.
        remoteWindow_ += reader.readUint32();
        // A window beyond 2^32 - 1 is a protocol violation; keep it bounded.
        remoteWindow_ = std::min<quint64>(remoteWindow_, 0xFFFFFFFFu);
        break;
    case chan::data: {
        reader.readUint32();
        const QByteArray data = reader.readString();
        if (data.isEmpty())
            break;
        // This must come before the subtraction below: localWindow_ is unsigned and would wrap to
        // a huge window if more data arrived than was granted.
        if (quint64(data.size()) > localWindow_)
            protocolError(QStringLiteral("the server overran the channel window"));
        // Bytes already read are cut off only once they make up at least half of the inbox.
        // Removing them on each read() would move the remaining bytes again and again; this way
        // the cost of moving stays in proportion to the data received.
        if (inboxOffset_ > 0 && inboxOffset_ >= inbox_.size() / 2) {
            inbox_.remove(0, inboxOffset_);
            inboxOffset_ = 0;
        }
        inbox_.append(data);
        localWindow_ -= quint64(data.size());
        // The window is refilled to its full size once less than half is left, which saves an
        // adjustment per message. With 8388608 granted and 4161536 left, below the half of
        // 4194304, the adjustment adds 4227072 and localWindow_ is 8388608 again.
        if (localWindow_ < kChannelWindow / 2) {
            SshWriter adjust;
            adjust.writeByte(chan::windowAdjust).writeUint32(remoteChannel_);
            adjust.writeUint32(quint32(kChannelWindow - localWindow_));
            transport_.sendPacket(adjust.toBytes());
            localWindow_ = kChannelWindow;
        }
        break;
    }
    case chan::extendedData:
        break;
    case chan::eof:
        eof_ = true;
        break;
    case chan::close:
        closed_ = true;
        break;
    case chan::request: {
        // exit-status and the like; a request that wants an answer is refused.
        reader.readUint32();
        reader.readText();
        if (reader.readBool()) {
            SshWriter failure;
            failure.writeByte(chan::failure).writeUint32(remoteChannel_);
            transport_.sendPacket(failure.toBytes());
        }
        break;
    }
    case chan::globalRequest: {
        reader.readText();
        if (reader.readBool())
            transport_.sendPacket(QByteArray(1, char(chan::requestFailure)));
        break;
    }
    default:
        break;
    }
    return type;
}

// Returns exactly n bytes or throws. Bytes beyond n stay in the inbox for the next call, so
// message boundaries on the channel need not match SFTP packets. The end flags are tested only
// when bytes are lacking, so data that came before the end can still be read.
QByteArray SshChannel::read(qsizetype n) {
    while (inbox_.size() - inboxOffset_ < n) {
        if (eof_ || closed_)
            protocolError(QStringLiteral("channel closed before enough data"));
        pump();
    }
    QByteArray out = inbox_.mid(inboxOffset_, n);
    inboxOffset_ += n;
    return out;
}

void SshChannel::write(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // Sending into an empty window is not allowed, so wait for an adjustment. Data that
        // arrives meanwhile goes to the inbox for a later read(). Only closed_ ends the wait: an
        // EOF from the server means that it sends no more data, not that it stops receiving.
        while (remoteWindow_ < 1) {
            if (closed_)
                protocolError(QStringLiteral("channel closed before enough data"));
            pump();
        }
        // Each message is bounded by what is left, the server's packet maximum and its window.
        // With 100000 bytes to send, a maximum of 32768 and a window of 40000, the chunks are
        // 32768 and 7232, then the loop waits for more window.
        const qsizetype chunk = std::min<qsizetype>(
            {bytes.size() - sent, qsizetype(remoteMaxPacket_), qsizetype(remoteWindow_)});
        SshWriter data;
        data.writeByte(chan::data).writeUint32(remoteChannel_);
        data.writeString(bytes.mid(sent, chunk));
        transport_.sendPacket(data.toBytes());
        remoteWindow_ -= quint64(chunk);
        sent += chunk;
    }
}

void SshChannel::close() {
    if (!open_)
        return;
    // Cleared first, so a second call does nothing even if sending fails. Exceptions are held back
    // below because the destructor of SftpConnection calls this.
    open_ = false;
    try {
        SshWriter eof;
        eof.writeByte(chan::eof).writeUint32(remoteChannel_);
        transport_.sendPacket(eof.toBytes());
        SshWriter close;
        close.writeByte(chan::close).writeUint32(remoteChannel_);
        transport_.sendPacket(close.toBytes());
    } catch (const std::exception&) {
        // The connection is being dropped anyway.
    }
}

// ---- SFTP ----

void SftpSession::sendPacket(int type, const QByteArray& body) {
    // The length counts the type byte and the body but not itself: the INIT packet with its 4-byte
    // version has length 5.
    SshWriter packet;
    packet.writeUint32(quint32(body.size() + 1)).writeByte(unsigned(type)).writeRaw(body);
    channel_.write(packet.toBytes());
}

// Takes one whole packet off the channel and splits it into type and body. A length of 0 is
// refused because there would be no type byte to read, and the upper bound is tested before read()
// starts to gather the bytes.
std::pair<int, QByteArray> SftpSession::readPacket() {
    const QByteArray lengthBytes = channel_.read(4);
    const quint32 length = getUint32(lengthBytes.constData());
    if (length == 0)
        protocolError(QStringLiteral("empty SFTP packet"));
    if (length > kMaxSftpPacket)
        protocolError(QStringLiteral("SFTP packet too long (") + QString::number(length) +
                      QStringLiteral(" bytes)"));
    const QByteArray packet = channel_.read(qsizetype(length));
    return {quint8(packet.at(0)), packet.mid(1)};
}

// Must be the first exchange on the session. INIT and VERSION carry no request id, so the version
// number is the first field of the reply, unlike in the replies read elsewhere.
void SftpSession::init() {
    SshWriter body;
    body.writeUint32(3);
    sendPacket(sftp::init, body.toBytes());
    const auto [type, reply] = readPacket();
    if (type != sftp::version)
        protocolError(QStringLiteral("expected SFTP VERSION"));
    SshReader reader(reply);
    const quint32 version = reader.readUint32();
    if (version < 3)
        protocolError(QStringLiteral("unsupported SFTP version ") + QString::number(version));
}

// Fields are present only when their flag bit is set, and in this fixed order. Even unused ones
// must be read past, since readDirectory() expects the next name right after them. Flags 0xF mean
// 32 bytes in all: 4 for the flags, 8 size, 8 owner and group, 4 permissions, 8 times.
SftpAttrs parseSftpAttrs(SshReader& reader) {
    SftpAttrs attrs;
    const quint32 flags = reader.readUint32();
    if (flags & 0x1)
        attrs.size = reader.readUint64();
    if (flags & 0x2) {
        reader.readUint32();
        reader.readUint32();
    }
    if (flags & 0x4)
        attrs.permissions = reader.readUint32();
    if (flags & 0x8) {
        reader.readUint32();
        attrs.modified = QDateTime::fromSecsSinceEpoch(qint64(reader.readUint32()), Qt::UTC);
    }
    // Extended attributes are pairs of strings, a name and its value, skipped pair by pair.
    if (flags & 0x80000000u) {
        const quint32 count = reader.readUint32();
        for (quint32 i = 0; i < count; ++i) {
            reader.readString();
            reader.readString();
        }
    }
    return attrs;
}

// Turns a status reply into the exception for it and never returns. Callers handle the end-of-file
// code 1 before they come here. Code 0 is an error too, because it is passed in only where data, a
// handle or attributes were due.
void sftpStatusError(qint64 code, const QString& path) {
    if (code == 0)
        protocolError(QStringLiteral("unexpected OK status"));
    if (code == 2)
        throw SshException(SshErrorKind::notFound, QStringLiteral("no such file: ") + path);
    if (code == 3)
        throw SshException(SshErrorKind::auth, QStringLiteral("permission denied: ") + path);
    protocolError(QStringLiteral("SFTP error (") + QString::number(code) +
                  QStringLiteral(") for ") + path);
}

// The reply id is skipped, not compared: no other request is outstanding, so the next packet is
// the answer. STAT follows symbolic links, so the attributes are those of the target.
SftpAttrs SftpSession::stat(const QString& path) {
    SshWriter body;
    body.writeUint32(nextId()).writeText(path);
    sendPacket(sftp::stat, body.toBytes());
    const auto [type, reply] = readPacket();
    SshReader reader(reply);
    if (type == sftp::attrs) {
        reader.readUint32();
        return parseSftpAttrs(reader);
    }
    if (type == sftp::status) {
        reader.readUint32();
        sftpStatusError(reader.readUint32(), path);
    }
    protocolError(QStringLiteral("unexpected STAT reply"));
}

// Serves both OPEN and OPENDIR, which differ only in the two fields added for a file. The handle
// is an opaque byte string that must be given back unchanged and closed by the caller.
QByteArray SftpSession::openHandle(int type, const QString& path) {
    SshWriter body;
    body.writeUint32(nextId()).writeText(path);
    if (type == sftp::open)
        body.writeUint32(1).writeUint32(0); // read, no attributes
    sendPacket(type, body.toBytes());
    const auto [replyType, reply] = readPacket();
    SshReader reader(reply);
    if (replyType == sftp::handle) {
        reader.readUint32();
        return reader.readString();
    }
    if (replyType == sftp::status) {
        reader.readUint32();
        sftpStatusError(reader.readUint32(), path);
    }
    protocolError(QStringLiteral("expected SFTP HANDLE"));
}

// Waits for the reply and drops it whatever its status. It may be called only when no other
// replies are due, or it would take one of those for its own.
void SftpSession::closeHandle(const QByteArray& handle) {
    SshWriter body;
    body.writeUint32(nextId()).writeString(handle);
    sendPacket(sftp::close, body.toBytes());
    readPacket();
}

void SftpSession::sendRead(quint32 id, const QByteArray& handle, quint64 offset, quint32 length) {
    SshWriter body;
    body.writeUint32(id).writeString(handle).writeUint64(offset).writeUint32(length);
    sendPacket(sftp::read, body.toBytes());
}

// Gathers the file in memory. Replies are matched to requests by id, because a server may answer
// pipelined reads in any order.
QByteArray SftpSession::readFile(const QString& path, std::optional<qint64> size,
                                 const SftpCancelCheck& cancelled, const SftpProgress& progress) {
    const QByteArray handle = openHandle(sftp::open, path);
    // Reads are pipelined: up to kSftpReadsInFlight requests stand at once,
    // each for the next 32 KiB. A short reply asks again for what it left out;
    // an end-of-file status at an offset ends the file there.
    struct Pending {
        quint64 offset;
        quint32 length;
    };
    QHash<quint32, Pending> pending;
    // Keyed by offset, so that the pieces come out in file order however the replies arrived.
    std::map<quint64, QByteArray> pieces;
    quint64 nextOffset = 0;
    std::optional<quint64> endOfFile;
    qint64 received = 0;
    const auto limit = quint64(kRemoteFetchSizeLimit);
    // With a size from STAT, no more than one read goes past it at a time
    // (to see the end of the file, or that it grew).
    const quint64 expectedEnd = size ? quint64(*size) : ~quint64(0);
    try {
        for (;;) {
            // A size of 100000 gives reads at 0, 32768, 65536 and 98304; the next offset, 131072,
            // is past the expected end and waits. The last read returns 1696 bytes, the rest is
            // asked for at 100000, and the status there ends the file. For a size of 65536 both
            // reads are full, so once nothing is pending one more goes out at 65536 to find the
            // end. Offsets up to the limit itself are allowed, to tell a file that just fits from
            // a longer one.
            while (pending.size() < kSftpReadsInFlight && (!endOfFile || nextOffset < *endOfFile) &&
                   nextOffset <= limit && (nextOffset < expectedEnd || pending.isEmpty())) {
                // The error kind set here does not matter: runOperation asks the abort flag again
                // and reports the cancellation as such.
                if (cancelled && cancelled())
                    protocolError(QStringLiteral("cancelled"));
                const quint32 id = nextId();
                sendRead(id, handle, nextOffset, kSftpReadLength);
                pending.insert(id, {nextOffset, kSftpReadLength});
                nextOffset += kSftpReadLength;
            }
            if (pending.isEmpty())
                break;
            const auto [type, reply] = readPacket();
            SshReader reader(reply);
            const quint32 id = reader.readUint32();
            const auto found = pending.constFind(id);
            if (found == pending.constEnd() || (type != sftp::data && type != sftp::status))
                protocolError(QStringLiteral("unexpected READ reply"));
            // Copied before the erase, which invalidates the iterator.
            const Pending request = *found;
            pending.erase(found);
            if (type == sftp::status) {
                const quint32 code = reader.readUint32();
                if (code != 1)
                    sftpStatusError(code, path);
                // Several reads past the end may each report it, in any order, so the lowest
                // offset counts. Once it is known, no new reads are started at or beyond it.
                endOfFile = std::min(endOfFile.value_or(request.offset), request.offset);
                continue;
            }
            QByteArray data = reader.readString();
            // A longer reply would overlap the range of the next request.
            if (quint64(data.size()) > request.length)
                protocolError(QStringLiteral("unexpected READ reply"));
            // No data is taken as the end of the file. Treated as a short reply, it would ask for
            // the same range again without end.
            if (data.isEmpty()) {
                endOfFile = std::min(endOfFile.value_or(request.offset), request.offset);
                continue;
            }
            const quint64 end = request.offset + quint64(data.size());
            if (end > limit)
                throw RemoteFetchException(RemoteFetchErrorKind::tooLarge,
                                           QStringLiteral("file exceeds size limit"));
            received += data.size();
            if (quint64(data.size()) < request.length) {
                // The server gave less than asked: ask again for the rest.
                const quint32 id2 = nextId();
                const quint32 rest = request.length - quint32(data.size());
                sendRead(id2, handle, end, rest);
                pending.insert(id2, {end, rest});
            }
            pieces.emplace(request.offset, std::move(data));
            if (progress)
                progress(received, size);
        }
        // At this point nothing is pending, so the next packet is the reply to CLOSE.
        closeHandle(handle);
    } catch (...) {
        try {
            // Replies still due are read and dropped by nobody: the connection
            // ends with the operation, so only the CLOSE request is sent.
            SshWriter body;
            body.writeUint32(nextId()).writeString(handle);
            sendPacket(sftp::close, body.toBytes());
        } catch (const std::exception&) {
        }
        throw;
    }
    QByteArray bytes;
    // The loop above ends normally only after an end of file was seen, since short replies are
    // asked again and data past the limit throws. The end offset is therefore the size to reserve.
    bytes.reserve(qsizetype(std::min<quint64>(endOfFile.value_or(0), limit)));
    for (auto& [offset, piece] : pieces) {
        // A file cut short during the transfer can leave pieces from beyond the final end; they
        // are dropped.
        if (endOfFile && offset >= *endOfFile)
            break;
        // Each piece must start where the last one stopped. A gap would otherwise shift the later
        // bytes without notice.
        if (offset != quint64(bytes.size()))
            protocolError(QStringLiteral("unexpected READ reply"));
        bytes.append(piece);
        piece.clear();
    }
    return bytes;
}

// Asks for one batch of names at a time until the server reports the end with status 1. With a
// single request outstanding, closeHandle() can wait for its own reply on the error path too.
std::vector<SftpDirEntry> SftpSession::readDirectory(const QString& path) {
    const QByteArray handle = openHandle(sftp::opendir, path);
    std::vector<SftpDirEntry> entries;
    try {
        for (;;) {
            SshWriter body;
            body.writeUint32(nextId()).writeString(handle);
            sendPacket(sftp::readdir, body.toBytes());
            const auto [type, reply] = readPacket();
            SshReader reader(reply);
            reader.readUint32();
            if (type == sftp::status) {
                const quint32 code = reader.readUint32();
                if (code == 1)
                    break;
                sftpStatusError(code, path);
            }
            if (type != sftp::name)
                protocolError(QStringLiteral("unexpected READDIR reply"));
            const quint32 count = reader.readUint32();
            for (quint32 i = 0; i < count; ++i) {
                const QString name = reader.readText();
                reader.readString(); // the long name
                const SftpAttrs attrs = parseSftpAttrs(reader);
                // Skipped only after the whole entry has been parsed, so the reader stands at the
                // next name.
                if (name == u"." || name == u"..")
                    continue;
                if (entries.size() >= std::size_t(kMaxDirectoryEntries))
                    protocolError(QStringLiteral("the folder holds too many entries"));
                SftpDirEntry entry;
                entry.name = name;
                entry.isDirectory = attrs.isDirectory();
                if (attrs.size)
                    entry.size = qint64(*attrs.size);
                entry.modified = attrs.modified;
                entries.push_back(std::move(entry));
            }
        }
    } catch (...) {
        try {
            closeHandle(handle);
        } catch (const std::exception&) {
        }
        throw;
    }
    closeHandle(handle);
    return entries;
}

// ---- connection and operations ----

std::unique_ptr<SftpConnection> SftpConnection::open(std::unique_ptr<SshByteStream> stream,
                                                     const SftpLocation& location,
                                                     const RemoteCredential& credential,
                                                     const HostKeyCheck& check) {
    // The connection is owned from the start, so a failure in any later step destroys it, and its
    // destructor closes channel and transport.
    std::unique_ptr<SftpConnection> connection(new SftpConnection(std::move(stream)));
    connection->transport_.handshake(location.host, location.port, check);
    if (const auto* password = std::get_if<SshPasswordCredential>(&credential)) {
        sshPasswordAuth(connection->transport_, location.user, password->password);
    } else if (const auto* key = std::get_if<SshKeyCredential>(&credential)) {
        // The key is loaded only after the handshake, so a failed host-key check ends the attempt
        // before the key is touched.
        const SshPrivateKey privateKey = loadPrivateKey(*key);
        sshPublicKeyAuth(connection->transport_, location.user, privateKey);
    } else {
        throw SshException(SshErrorKind::auth,
                           QStringLiteral("SSH requires a password or private-key credential"));
    }
    connection->channel_.openSftpSubsystem();
    connection->sftp_.init();
    return connection;
}

SftpConnection::~SftpConnection() {
    // The channel goes first: its EOF and CLOSE messages still need the open transport.
    channel_.close();
    transport_.close();
}

SshStreamFactory tcpStreamFactory() {
    return [](const QString& host, int port, std::shared_ptr<SshAbort> abort) {
        return connectTcp(host, port, std::move(abort));
    };
}

RemoteFetchException mapSshError(const SshException& error, bool cancelled) {
    // Cancellation takes precedence over the kind of error, because an aborted connection can fail
    // in different ways depending on what it was waiting for.
    if (cancelled)
        return RemoteFetchException(RemoteFetchErrorKind::cancelled, QStringLiteral("Cancelled"));
    switch (error.kind()) {
    case SshErrorKind::connection:
        return RemoteFetchException(RemoteFetchErrorKind::connectionRefused, error.message());
    case SshErrorKind::hostKey:
        return RemoteFetchException(RemoteFetchErrorKind::hostKeyMismatch, error.message());
    case SshErrorKind::auth:
        return RemoteFetchException(RemoteFetchErrorKind::unauthorized, error.message());
    case SshErrorKind::notFound:
        return RemoteFetchException(RemoteFetchErrorKind::notFound, error.message());
    case SshErrorKind::timeout:
        return RemoteFetchException(RemoteFetchErrorKind::timeout, error.message());
    case SshErrorKind::protocol:
        break;
    }
    return RemoteFetchException(RemoteFetchErrorKind::unknown, error.message());
}

namespace {

// Runs one operation on a fresh connection and maps every failure.
template <typename Result, typename Body>
Result runOperation(const SftpRequest& request, Body body) {
    // Asked again in the handlers and not stored, since the abort can come from another thread
    // while the operation blocks.
    const auto isCancelled = [&] { return request.abort && request.abort->aborted(); };
    try {
        if (isCancelled())
            throw SshException(SshErrorKind::protocol, QStringLiteral("cancelled"));
        auto stream = request.connect(request.location.host, request.location.port, request.abort);
        auto connection = SftpConnection::open(std::move(stream), request.location,
                                               request.credential, request.hostKeyCheck);
        // The result is complete before the connection is destroyed on leaving this block. When
        // the body throws, the connection is likewise gone before a handler runs.
        return body(*connection);
    } catch (const RemoteFetchException& error) {
        // Errors that already have their final kind, such as tooLarge or isDirectory, pass through
        // unchanged unless the request was cancelled.
        if (isCancelled())
            throw RemoteFetchException(RemoteFetchErrorKind::cancelled,
                                       QStringLiteral("Cancelled"));
        throw;
    } catch (const SshException& error) {
        throw mapSshError(error, isCancelled());
    } catch (const SshFormatError& error) {
        throw mapSshError(SshException(SshErrorKind::protocol, error.message()), isCancelled());
    } catch (const std::bad_alloc&) {
        throw RemoteFetchException(RemoteFetchErrorKind::unknown, QStringLiteral("out of memory"));
    } catch (const std::exception& error) {
        throw mapSshError(SshException(SshErrorKind::protocol, QString::fromUtf8(error.what())),
                          isCancelled());
    }
}

} // namespace

RemoteFetchResult fetchSftpFileBlocking(const SftpRequest& request,
                                        const std::function<void(double)>& progress) {
    return runOperation<RemoteFetchResult>(request, [&](SftpConnection& connection) {
        const QString& path = request.location.path;
        const SftpAttrs attrs = connection.sftp().stat(path);
        if (attrs.isDirectory())
            throw RemoteFetchException(
                RemoteFetchErrorKind::isDirectory,
                QStringLiteral("This path is a directory - open it with a Directory comparison."));
        // Refuses early, before any data is transferred. readFile() applies the same limit to what
        // arrives, for servers that send no size and for files that grow.
        if (attrs.size && *attrs.size > quint64(kRemoteFetchSizeLimit))
            throw RemoteFetchException(RemoteFetchErrorKind::tooLarge,
                                       QStringLiteral("File too large"));
        std::optional<qint64> size;
        if (attrs.size)
            size = qint64(*attrs.size);
        // Without a known total above 0 there is no fraction to report, and the test also avoids a
        // division by zero. 49152 of 98304 bytes gives 0.5; a file that grew past its STAT size
        // stays at 1.0.
        const SftpProgress relay = [&](qint64 received, std::optional<qint64> total) {
            if (progress && total && *total > 0)
                progress(std::clamp(double(received) / double(*total), 0.0, 1.0));
        };
        RemoteFetchResult result;
        result.bytes = connection.sftp().readFile(
            path, size, [&] { return request.abort && request.abort->aborted(); }, relay);
        // This is the size from STAT, which can differ from the number of bytes if the file
        // changed in between.
        result.size = size;
        result.lastModified = attrs.modified;
        return result;
    });
}

RemoteMetadata fetchSftpMetadataBlocking(const SftpRequest& request) {
    return runOperation<RemoteMetadata>(request, [&](SftpConnection& connection) {
        // Directories are accepted here, unlike in the file fetch.
        const SftpAttrs attrs = connection.sftp().stat(request.location.path);
        RemoteMetadata metadata;
        metadata.lastModified = attrs.modified;
        if (attrs.size)
            metadata.size = qint64(*attrs.size);
        return metadata;
    });
}

std::vector<SftpDirEntry> listSftpDirectoryBlocking(const SftpRequest& request) {
    return runOperation<std::vector<SftpDirEntry>>(request, [&](SftpConnection& connection) {
        return connection.sftp().readDirectory(request.location.path);
    });
}

QString sftpChildLocation(const SftpLocation& folder, const QString& name) {
    // An IPv6 address needs brackets, or its colons would run into the one before the port or
    // path: ::1 becomes [::1].
    const QString host = folder.host.contains(u':') ? u'[' + folder.host + u']' : folder.host;
    QString path = folder.path;
    if (!path.endsWith(u'/'))
        path += u'/';
    // A path relative to the login folder has only the user@host:path form
    // (an scp:// path always starts at the root); that form has no port.
    if (!path.startsWith(u'/') && folder.port == 22)
        return folder.user + u'@' + host + u':' + path + name;
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    QString text = QStringLiteral("scp://") + folder.user + u'@' + host;
    if (folder.port != 22)
        text += u':' + QString::number(folder.port);
    return text + path + name;
}

} // namespace kestrany

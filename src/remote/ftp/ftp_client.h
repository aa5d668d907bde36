#pragma once

// FTP and FTPS (explicit AUTH TLS, or implicit TLS on its own port) for remote
// sides: one file fetched, its size and modification time read, or one folder
// listed. Every operation opens its own control connection, logs in, works in
// passive binary mode, sends QUIT and closes; nothing is kept between
// operations.
//
// The calls here block: they run on a worker thread (ftp_dispatch.h puts them
// there), whose sockets they own. Waits are cut into short slices so that a
// cancel is seen at once; a closed control connection fails the waiting read
// at once.
//
// Safety: user names, passwords and paths holding CR, LF or NUL are refused
// before anything is sent; an ftps server that will not protect the data
// connection (PROT P) fails the operation instead of getting the file in the
// clear; the address inside a PASV reply is never used (data connections go to
// the control connection's peer); certificates are checked against the
// platform's trust or the host's trust decision, and the data connection
// resumes the control connection's TLS session, as servers that insist on it
// require.

#include "remote/core/remote_credential.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/ftp/ftp_protocol.h"
#include "remote/http/http_client.h"

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

// Anonymous FTP servers expect an e-mail-like password; the user can change
// it in the preferences (see SettingsKey::ftpAnonymousPassword).
inline constexpr const char* kDefaultFtpAnonymousPassword = "anonymous@";

struct FtpOptions {
    QString anonymousPassword = QString::fromLatin1(kDefaultFtpAnonymousPassword);
    // The host's TLS decision (pin or own certificate authorities); without
    // one the platform's trust decides.
    std::optional<TlsClientOptions> tls;
    // ftps on this port speaks TLS from the first byte; on any other port it
    // upgrades with AUTH TLS.
    int implicitTlsPort = 990;
    // Connecting, each reply, and a data connection that stops delivering.
    std::chrono::milliseconds timeout{30000};
    std::chrono::milliseconds quitTimeout{2000};
};

// Set from any thread; the running operation ends within a tenth of a second.
using FtpAbortFlag = std::shared_ptr<std::atomic<bool>>;

struct FtpRequest {
    FtpLocation location;
    RemoteCredential credential;
    FtpOptions options;
    FtpAbortFlag abort = std::make_shared<std::atomic<bool>>(false);
};

struct FtpLogin {
    QString user;
    QString password;
};

// An FtpCredential (its username, or the location's user when empty), or for
// the none credential the location's user with the anonymous password. Any
// other kind fails unauthorized; a user, password or path with CR, LF or NUL
// fails unknown. Nothing has been sent when this throws.
FtpLogin ftpLoginPair(const FtpLocation& location, const RemoteCredential& credential,
                      const QString& anonymousPassword);

// The FTP failure as the fetch controller reports it: cancelled when the
// operation was cancelled, else connection → connectionRefused, auth →
// unauthorized, notFound, timeout, protocol → unknown, isDirectory.
RemoteFetchException mapFtpError(const FtpException& error, bool cancelled);

// Fetches the file under the 50 MiB limit; the result's size is SIZE's answer.
// progress receives received ÷ size, never while the size is unknown.
RemoteFetchResult fetchFtpFileBlocking(const FtpRequest& request,
                                       const std::function<void(double)>& progress = {});
// SIZE and MDTM; a refused one leaves its field absent. No etag.
RemoteMetadata fetchFtpMetadataBlocking(const FtpRequest& request);
// MLSD, or LIST when MLSD is refused or incomplete; in the server's order.
std::vector<FtpListEntry> listFtpDirectoryBlocking(const FtpRequest& request);

// The location text of a listed child: the user always written, the port only
// when it is not the scheme's default, "/" after a folder's name.
QString ftpChildLocation(const FtpLocation& folder, const QString& name, bool isDirectory);

} // namespace kestrany

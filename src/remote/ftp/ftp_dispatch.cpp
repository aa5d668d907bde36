#include "remote/ftp/ftp_dispatch.h"

#include "remote/core/remote_workers.h"

#include <QPointer>
#include <QThreadPool>

namespace kestrany {

void dispatchFtpFetch(const FtpLocation& location, const RemoteCredential& credential,
                      const FtpOptions& options, CancelTokenPtr token, RemoteProgress progress,
                      RemoteFetchDone done) {
    // The receiver lives on the calling thread until the answer is delivered.
    auto* receiver = new QObject;
    FtpRequest request{location, credential, options};
    if (token)
        token->setOnCancel([abort = request.abort] { abort->store(true); });
    remoteNetworkPool().start([request = std::move(request), receiver,
                               progress = std::move(progress), done = std::move(done)]() mutable {
        double shown = -1;
        const auto relay = [&](double fraction) {
            // Progress is handed over when it moved by a visible step.
            if (!progress || (fraction - shown < 0.005 && fraction < 1.0))
                return;
            shown = fraction;
            postToReceiver(receiver, [progress, fraction] { progress(fraction); });
        };
        RemoteFetchOutcome outcome = RemoteFetchException(RemoteFetchErrorKind::unknown, {});
        try {
            outcome = fetchFtpFileBlocking(request, relay);
        } catch (...) {
            outcome = asRemoteFetchException(std::current_exception());
        }
        postToReceiver(receiver,
                       [receiver, done = std::move(done), outcome = std::move(outcome)]() mutable {
                           done(std::move(outcome));
                           receiver->deleteLater();
                       });
    });
}

void dispatchFtpMetadata(const FtpLocation& location, const RemoteCredential& credential,
                         const FtpOptions& options, RemoteMetadataDone done) {
    auto* receiver = new QObject;
    FtpRequest request{location, credential, options};
    remoteNetworkPool().start([request = std::move(request), receiver,
                               done = std::move(done)]() mutable {
        RemoteMetadataOutcome outcome = RemoteFetchException(RemoteFetchErrorKind::unknown, {});
        try {
            outcome = fetchFtpMetadataBlocking(request);
        } catch (...) {
            outcome = asRemoteFetchException(std::current_exception());
        }
        postToReceiver(receiver,
                       [receiver, done = std::move(done), outcome = std::move(outcome)]() mutable {
                           done(std::move(outcome));
                           receiver->deleteLater();
                       });
    });
}

std::vector<DirEntry> ftpDirEntries(const FtpLocation& folder,
                                    const std::vector<FtpListEntry>& entries) {
    std::vector<DirEntry> out;
    out.reserve(entries.size());
    for (const FtpListEntry& e : entries)
        out.emplace_back(e.name, ftpChildLocation(folder, e.name, e.isDirectory), e.isDirectory,
                         e.size, e.modified.value_or(QDateTime()));
    return out;
}

void FtpLister::list(const QString& pathOrLocation, QObject* context,
                     std::function<void(RemoteListResult)> done) {
    FtpLocation target = root_;
    if (const auto parsed = parseRemoteLocation(pathOrLocation))
        if (const auto* ftp = std::get_if<FtpLocation>(&*parsed))
            target = *ftp;
    auto* receiver = new QObject;
    QPointer<QObject> guard(context);
    FtpRequest request{target, credential_, options_};
    remoteNetworkPool().start(
        [request = std::move(request), receiver, guard, done = std::move(done)]() mutable {
            RemoteListResult result;
            try {
                result.entries = ftpDirEntries(request.location, listFtpDirectoryBlocking(request));
            } catch (...) {
                result.error = asRemoteFetchException(std::current_exception()).message();
            }
            postToReceiver(receiver,
                           [receiver, guard, done = std::move(done), result = std::move(result)] {
                               if (guard)
                                   done(result);
                               receiver->deleteLater();
                           });
        });
}

} // namespace kestrany

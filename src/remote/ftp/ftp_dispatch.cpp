/*
 * Runs the blocking FTP calls on the network pool and hands their outcomes to the caller's
 * callbacks. Each dispatch copies its location, credential and options into an FtpRequest that the
 * job owns, so the worker does not depend on the caller's arguments or on the lister staying
 * alive. A folder listing is also turned into DirEntry values on the worker, before its answer is
 * delivered.
 */
#include "remote/ftp/ftp_dispatch.h"

#include "remote/core/remote_workers.h"

#include <QPointer>
#include <QThreadPool>

namespace kestrany {

void dispatchFtpFetch(const FtpLocation& location, const RemoteCredential& credential,
                      const FtpOptions& options, CancelTokenPtr token, RemoteProgress progress,
                      RemoteFetchDone done) {
    FtpRequest request{location, credential, options};
    // The callback holds its own reference to the abort flag, so a cancel that comes after the job
    // has ended still writes to live memory.
    if (token)
        token->setOnCancel([abort = request.abort] { abort->store(true); });
    answerFromNetworkPool<RemoteFetchOutcome>(
        [request = std::move(request), progress = std::move(progress)](QObject* receiver) {
            // Starting at -1 lets a first fraction of 0 through; after 0.50, 0.503 is held back
            // and 0.51 is passed on.
            double shown = -1;
            const auto relay = [&](double fraction) {
                // Progress is handed over when it moved by a visible step.
                if (!progress || (fraction - shown < 0.005 && fraction < 1.0))
                    return;
                shown = fraction;
                postToReceiver(receiver, [progress, fraction] { progress(fraction); });
            };
            return RemoteFetchOutcome(fetchFtpFileBlocking(request, relay));
        },
        std::move(done));
}

void dispatchFtpMetadata(const FtpLocation& location, const RemoteCredential& credential,
                         const FtpOptions& options, RemoteMetadataDone done) {
    answerFromNetworkPool<RemoteMetadataOutcome>(
        [request = FtpRequest{location, credential, options}](QObject*) {
            return RemoteMetadataOutcome(fetchFtpMetadataBlocking(request));
        },
        std::move(done));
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
    // Text that does not parse, or that names another kind of location, lists the root folder.
    FtpLocation target = root_;
    if (const auto parsed = parseRemoteLocation(pathOrLocation))
        if (const auto* ftp = std::get_if<FtpLocation>(&*parsed))
            target = *ftp;
    // Becomes null if context is destroyed while the listing runs.
    QPointer<QObject> guard(context);
    using Outcome = ListOutcome<std::vector<DirEntry>>;
    answerFromNetworkPool<Outcome>(
        [request = FtpRequest{target, credential_, options_}](QObject*) {
            return Outcome(ftpDirEntries(request.location, listFtpDirectoryBlocking(request)));
        },
        listAnswer<RemoteListResult>(guard, std::move(done)));
}

} // namespace kestrany

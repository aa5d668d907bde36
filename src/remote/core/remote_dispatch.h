#pragma once

// The asynchronous face of the protocol clients, which the fetch controller
// drives: one fetch or one metadata look-up per call, with progress and a cancel
// token, answered once on the calling thread's event loop.

#include "remote/core/remote_credential.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/core/tls_trust.h"

#include <functional>
#include <optional>
#include <variant>

namespace kestrany {

using RemoteFetchOutcome = std::variant<RemoteFetchResult, RemoteFetchException>;
using RemoteFetchDone = std::function<void(RemoteFetchOutcome)>;
using RemoteMetadataOutcome = std::variant<RemoteMetadata, RemoteFetchException>;
using RemoteMetadataDone = std::function<void(RemoteMetadataOutcome)>;

// What a fetch takes beside the location and the credential.
struct RemoteFetchContext {
    // The user's decision for the host of an HTTP(S) location, when there is
    // one. It applies to that host only, never to a host a redirect leads to.
    std::optional<TlsTrustEntry> tlsTrust;
};

class RemoteDispatcher {
  public:
    virtual ~RemoteDispatcher() = default;

    // Fetches one file. done runs exactly once, from the event loop and never
    // inside this call; a cancelled token ends it with {cancelled, "Cancelled"}.
    // Every failure arrives as a RemoteFetchException (anything unexpected as
    // unknown). progress may be empty.
    virtual void dispatchFetch(const RemoteLocation& location, const RemoteCredential& credential,
                               const RemoteFetchContext& context, CancelTokenPtr token,
                               RemoteProgress progress, RemoteFetchDone done) = 0;

    // The etag, modification time and size of one file, as a watch compares
    // them; answered like dispatchFetch.
    virtual void fetchRemoteMetadata(const RemoteLocation& location,
                                     const RemoteCredential& credential,
                                     const RemoteFetchContext& context,
                                     RemoteMetadataDone done) = 0;
};

} // namespace kestrany

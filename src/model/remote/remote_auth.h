#pragma once

// The credential question a fetch asks, and what the answer carries: the
// credential, how long to hold it, and a TLS decision for the host.

#include "remote/core/remote_credential.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/remote_location.h"
#include "remote/core/tls_trust.h"

#include <QString>
#include <functional>
#include <optional>

namespace kestrany {

// none: this fetch only; session: in memory until the program ends; device: in
// memory and in the system keychain.
enum class RememberScope { none, session, device };
QString memberName(RememberScope scope);

struct RemoteAuthResult {
    RemoteCredential credential = NoneCredential{};
    RememberScope scope = RememberScope::none;
    // Saved to the keychain whatever the scope. An "allowSelfSigned" entry
    // without a digest gets the digest of the certificate the question showed.
    std::optional<TlsTrustEntry> tlsTrust;
};

struct RemoteCredentialQuestion {
    QString locationText;
    RemoteLocation location;
    QString credentialId; // the dialog's title
    // A credential entered during this same fetch has just been refused.
    bool showAuthFailure = false;
    // What made the fetch ask again: unauthorized or tlsUntrusted; nothing for
    // the first question of a location that needs a credential.
    std::optional<RemoteFetchErrorKind> failure;
    // After a refused handshake: the certificate the server showed, so that
    // the user judges that one (its fingerprint and subject) and an
    // "allow self-signed" answer trusts exactly it.
    std::optional<PeerCertificate> certificate;
};

// Answers once, at once or later, on the UI thread; nothing when dismissed.
using RemoteCredentialAnswer = std::function<void(std::optional<RemoteAuthResult>)>;
using RemoteCredentialPrompt =
    std::function<void(const RemoteCredentialQuestion&, RemoteCredentialAnswer)>;

// The prompt of watch ticks: always answers nothing.
RemoteCredentialPrompt noCredentialPrompt();

} // namespace kestrany

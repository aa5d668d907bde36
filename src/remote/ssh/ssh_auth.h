#pragma once

// SSH user authentication (RFC 4252): one attempt per connection, by password
// or by public key (an OpenSSH key file; "ssh-ed25519" or "rsa-sha2-256"
// signatures). Secrets are wiped from memory once the request is sent.

#include "remote/core/remote_credential.h"
#include "remote/ssh/openssh_key.h"
#include "remote/ssh/ssh_transport.h"

namespace kestrany {

namespace ssh_msg {
inline constexpr int userauthRequest = 50, userauthFailure = 51, userauthSuccess = 52,
                     userauthBanner = 53;
}

void sshPasswordAuth(SshTransport& transport, const QString& user, QString password);
void sshPublicKeyAuth(SshTransport& transport, const QString& user, const SshPrivateKey& key);

// The key file of a credential: read (bounded in size) and parsed.
SshPrivateKey loadPrivateKey(const SshKeyCredential& credential);

} // namespace kestrany

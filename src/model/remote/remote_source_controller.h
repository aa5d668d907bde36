#pragma once

// The app-wide remote-source service: saved and session credentials, TLS trust
// decisions and the fetch status of every remote location, keyed by the location
// text exactly as the tab holds it. One instance, created by the root view with
// the app state, whose buffers later receive fetched content.
//
// Observable: changed is emitted after every change of a map or a status. UI
// thread only.

#include "model/remote/remote_fetch_status.h"
#include "model/remote/secure_store.h"
#include "model/remote/tls_trust.h"
#include "remote/core/remote_credential.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

namespace kestrany {

class RemoteSourceController : public QObject {
    Q_OBJECT
  public:
    // The secure store is not owned and must outlive this object.
    // All maps start empty; the root view starts loadKeychainEntries right after.
    explicit RemoteSourceController(SecureStore* secureStore, QObject* parent = nullptr);
    // Notifies no more.
    ~RemoteSourceController() override;

    // Reads every keychain entry once: "cred::<id>" becomes a device credential
    // under <id>, "tls::<host>" a trust entry under the entry's own host; other
    // keys and entries that do not decode are skipped, and a store that cannot be
    // read loads nothing. Notifies once at the end; never throws.
    void loadKeychainEntries();

    // Credential id to credential. Session credentials are never written anywhere.
    const QMap<QString, RemoteCredential>& sessionCredentials() const {
        return sessionCredentials_;
    }
    const QMap<QString, RemoteCredential>& deviceCredentials() const { return deviceCredentials_; }
    // Host to trust entry.
    const QMap<QString, TlsTrustEntry>& tlsTrust() const { return tlsTrust_; }

    // A location without an entry is idle with progress 0.
    RemoteFetchStatus statusFor(const QString& location) const;
    void setFetchStatus(const QString& location, const RemoteFetchStatus& status);

  Q_SIGNALS:
    void changed();

  private:
    SecureStore* secureStore_;
    QMap<QString, RemoteCredential> sessionCredentials_;
    QMap<QString, RemoteCredential> deviceCredentials_;
    QMap<QString, TlsTrustEntry> tlsTrust_;
    QHash<QString, RemoteFetchStatus> statuses_;
};

} // namespace kestrany

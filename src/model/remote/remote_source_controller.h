#pragma once

// The one place where remote files are fetched and watched. A page asks it to
// fetch a location text; the controller parses it, finds or asks for a
// credential, runs the protocol client with progress and cancellation, asks
// again after a refused login or certificate (at most three attempts), decides
// whether the bytes are text, and puts them into the app state's buffers under
// the location text. It also holds the saved and session credentials, the TLS
// trust decisions, and one periodic watch timer per watched location.
//
// Every per-location map is keyed by the location text exactly as the tab
// holds it; credentials by credentialId. One fetch per location text is
// tracked: a new one supersedes the old one, whose late answer changes nothing.
//
// Observable: changed is emitted after every change of a map or a status
// (progress included). UI thread only.

#include "base/timers.h"
#include "folders/remote_lister.h"
#include "model/remote/remote_auth.h"
#include "model/remote/remote_fetch_status.h"
#include "model/remote/secure_store.h"
#include "remote/core/remote_credential.h"
#include "remote/core/remote_dispatch.h"
#include "remote/core/remote_fetch.h"
#include "remote/core/tls_trust.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestrany {

class AppState;
class HostKeyGate;

struct RemoteControllerServices {
    RemoteDispatcher* dispatcher = nullptr; // the program's network clients when empty
    TimerSource* timers = nullptr;          // Qt's timers when empty
};

class RemoteSourceController : public QObject {
    Q_OBJECT
  public:
    // Neither the secure store, the app state nor the services are owned; each
    // must outlive this object. Without an app state fetched bytes go nowhere
    // (statuses only). All maps start empty; the root view starts
    // loadKeychainEntries right after.
    explicit RemoteSourceController(SecureStore* secureStore, QObject* parent = nullptr);
    RemoteSourceController(SecureStore* secureStore, AppState* appState,
                           RemoteControllerServices services = {}, QObject* parent = nullptr);
    // Cancels every running fetch and watch; notifies no more.
    ~RemoteSourceController() override;

    // --- Credentials and trust ---------------------------------------------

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

    // The session map first, then the device map.
    std::optional<RemoteCredential> credentialFor(const QString& credentialId) const;
    // device: memory and keychain (the none and default-chain kinds, which have
    // no saved form, and the command line's raw headers stay in memory);
    // session: memory only; none: nothing. Does not notify. When the keychain
    // refuses the write the credential is held for this session only and
    // keychainUnavailable turns true; nothing is ever written in plain text.
    void storeCredential(const QString& credentialId, const RemoteCredential& credential,
                         RememberScope scope);

    // Each notifies. A keychain failure propagates as SecureStoreError, after
    // the memory maps have changed (so the decision holds for this session).
    void saveTlsTrustEntry(const TlsTrustEntry& entry);
    void deleteTlsTrustEntry(const QString& host);
    void deleteSavedCredential(const QString& credentialId);
    // Every device credential, from both maps; session-only ones stay.
    void clearSavedCredentials();

    // True after the keychain refused a write or could not be reached: what
    // the user enters is kept for this session only. The window tells the user.
    bool keychainUnavailable() const { return keychainUnavailable_; }

    // --- Fetching -------------------------------------------------------------

    // Fetches the location text; done (optional) runs when the fetch has ended,
    // whatever its outcome, which is the location's status. The prompt answers
    // the credential questions (noCredentialPrompt for none).
    void fetchRemote(const QString& location, RemoteCredentialPrompt prompt,
                     std::function<void()> done = {});
    // Cancels the location's running fetch: its status becomes idle at once and
    // its answer, when it comes, changes nothing.
    void cancelRemoteFetch(const QString& location);
    bool isFetching(const QString& location) const { return inFlight_.contains(location); }

    // A location without an entry is idle with progress 0.
    RemoteFetchStatus statusFor(const QString& location) const;
    void setFetchStatus(const QString& location, const RemoteFetchStatus& status);

    // Locations found to be folders: by their text (s3://b/dir/) or by the server.
    bool isFolderLocation(const QString& location) const {
        return folderLocations_.contains(location);
    }
    // Of the last successful fetch.
    std::optional<RemoteMetadata> lastMetadataFor(const QString& location) const;

    // Text by content type, else by a zero byte among the first 8192 bytes.
    static RemoteContentKind classifyFetchedBytes(const RemoteFetchResult& result);

    // --- Folder listing ---------------------------------------------------

    // A lister for a remote folder location (S3, SFTP, FTP) with the credential
    // kept for its id; when that is none and this session has no answer for
    // the id (a none chosen for the session counts as one), the prompt asks
    // and its answer is stored with its scope. done gets nothing for a text
    // that is no location, a kind that cannot be listed (HTTP, Azure, GCS) or
    // a dismissed question. SFTP listers check host keys through gate.
    void openRemoteLister(const QString& location, RemoteCredentialPrompt prompt,
                          std::function<void(std::shared_ptr<RemoteLister>)> done,
                          QPointer<HostKeyGate> gate = {});
    // Whether openRemoteLister can give a lister for the text at all.
    static bool isListableLocation(const QString& location);

    // --- Watching -------------------------------------------------------------

    bool isWatching(const QString& location) const { return watchTimers_.contains(location); }
    // Replaces the location's timer; each tick polls the metadata and fetches
    // again when it changed (through noCredentialPrompt). Notifies.
    void startWatch(const QString& location, std::chrono::milliseconds interval);
    // Notifies when there was a timer.
    void stopWatch(const QString& location);
    // One tick: skipped while the location fetches; any failure is swallowed.
    void pollWatchedLocation(const QString& location);

  Q_SIGNALS:
    void changed();

  private:
    struct FetchRun;
    using RunPtr = std::shared_ptr<FetchRun>;

    bool isCurrent(const FetchRun& run) const;
    void startAttempt(const RunPtr& run);
    void attemptEnded(const RunPtr& run, RemoteFetchOutcome outcome);
    void askAgain(const RunPtr& run, const RemoteFetchException& failure);
    void endRun(const RunPtr& run, const std::optional<RemoteFetchStatus>& status);
    void storeFetched(const QString& location, const RemoteFetchResult& result,
                      RemoteContentKind kind);
    RemoteFetchContext contextFor(const RemoteLocation& location) const;
    void saveTrustQuietly(const TlsTrustEntry& entry);
    void noteKeychainFailure(const SecureStoreError& error);
    void watchTick(const QString& location);

    SecureStore* secureStore_;
    AppState* appState_ = nullptr;
    std::unique_ptr<RemoteDispatcher> ownDispatcher_;
    RemoteDispatcher* dispatcher_ = nullptr;
    TimerSource* timers_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QMap<QString, RemoteCredential> sessionCredentials_;
    QMap<QString, RemoteCredential> deviceCredentials_;
    QMap<QString, TlsTrustEntry> tlsTrust_;
    bool keychainUnavailable_ = false;

    QHash<QString, RemoteFetchStatus> statuses_;
    QSet<QString> folderLocations_;
    QHash<QString, CancelTokenPtr> inFlight_;
    QHash<QString, quint64> generations_; // the current fetch of each location
    QHash<QString, RemoteMetadata> lastMetadata_;
    struct Watch {
        std::unique_ptr<OneShotTimer> timer;
    };
    QHash<QString, std::shared_ptr<Watch>> watchTimers_;
};

} // namespace kestrany

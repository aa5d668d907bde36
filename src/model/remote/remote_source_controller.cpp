/*
 * Drives each remote fetch as a small state machine around a shared run object. fetchRemote builds
 * the run and may put a credential question first; startAttempt dispatches it, and attemptEnded
 * either finishes through endRun or goes to askAgain, which leads back to startAttempt. Answers
 * can come late, so the callbacks first check that the controller still lives, then that the run's
 * generation and token are still current. Credentials and trust entries sit in memory maps backed
 * by the secure store, and a changed answer has to be stored before the next attempt reads it.
 * Watch timers poll metadata and feed changes back into fetchRemote.
 */
#include "model/remote/remote_source_controller.h"

#include "base/logger.h"
#include "model/app_state.h"
#include "model/remote/credential_json.h"
#include "remote/cloud/s3_client.h"
#include "remote/dispatch/network_dispatcher.h"
#include "remote/ftp/ftp_dispatch.h"
#include "remote/ssh/sftp_dispatch.h"
#include "text/text_decoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <utility>

namespace kestrany {

namespace {

// Both prefixes are used for writing, removing and loading, so changing one orphans the entries
// already stored under it.
const QString kCredentialPrefix = QStringLiteral("cred::");
const QString kTrustPrefix = QStringLiteral("tls::");
// Counts dispatches, not questions: the first attempt plus at most two more after askAgain.
constexpr int kMaxAttempts = 3;
constexpr qsizetype kTextSniffBytes = 8192;

// Relies on the default-constructed status being the idle one, which statusFor also returns for an
// unknown location.
RemoteFetchStatus idleStatus() {
    return RemoteFetchStatus{};
}

RemoteFetchStatus errorStatus(RemoteFetchErrorKind kind, const QString& message,
                              std::optional<int> statusCode = std::nullopt) {
    RemoteFetchStatus status;
    status.phase = RemoteFetchPhase::error;
    status.errorKind = kind;
    status.message = message;
    status.statusCode = statusCode;
    return status;
}

RemoteFetchStatus fetchingStatus(double progress) {
    RemoteFetchStatus status;
    status.phase = RemoteFetchPhase::fetching;
    status.progress = progress;
    return status;
}

// The raw headers of the command line and the repository token are never written.
bool hasSavedForm(const RemoteCredential& credential) {
    return !std::holds_alternative<RawHeadersCredential>(credential) &&
           !std::holds_alternative<RepoTokenCredential>(credential);
}

// Gives the key under which contextFor looks up a trust entry, in lower case because map keys
// compare case-sensitively. Locations other than HTTP have no such host and give an empty string.
QString hostOf(const RemoteLocation& location) {
    if (const auto* http = std::get_if<HttpLocation>(&location))
        return http->uri.host().toLower();
    return QString();
}

} // namespace

QString memberName(RememberScope scope) {
    switch (scope) {
    case RememberScope::none:
        return QStringLiteral("none");
    case RememberScope::session:
        return QStringLiteral("session");
    case RememberScope::device:
        return QStringLiteral("device");
    }
    // Reached only for a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new scope is not handled.
    return QStringLiteral("none");
}

// Answers inside the call itself, as a dismissed question. With it, a fetch that needs a
// credential ends idle rather than with an error, and a non-web location without one ends before
// fetchRemote returns.
RemoteCredentialPrompt noCredentialPrompt() {
    return [](const RemoteCredentialQuestion&, RemoteCredentialAnswer answer) {
        answer(std::nullopt);
    };
}

// One fetch of one location text, across its attempts and questions.
struct RemoteSourceController::FetchRun {
    QString text;
    RemoteLocation location;
    QString credentialId;
    // The credential the next attempt sends. For an answer with scope none this is its only place,
    // as storeCredential keeps nothing then.
    RemoteCredential credential = NoneCredential{};
    // Not empty once fetchRemote has set it, so later steps call it without a check.
    RemoteCredentialPrompt prompt;
    std::function<void()> done;
    // Compared with generations_ for the same text. Numbering starts at 1, because the counter is
    // raised before it is copied here.
    quint64 generation = 0;
    CancelTokenPtr token; // the running attempt's, or the open question's
    // Zero-based number of the running attempt. Only askAgain raises it, so the question asked
    // before the first dispatch uses up no attempt.
    int attempt = 0;
    bool prompted = false; // a credential was entered during this fetch
    bool ended = false;
};

RemoteSourceController::RemoteSourceController(SecureStore* secureStore, QObject* parent)
    : RemoteSourceController(secureStore, nullptr, {}, parent) {}

RemoteSourceController::RemoteSourceController(SecureStore* secureStore, AppState* appState,
                                               RemoteControllerServices services, QObject* parent)
    : QObject(parent), secureStore_(secureStore), appState_(appState),
      dispatcher_(services.dispatcher), timers_(services.timers) {
    // The rest of the class uses the raw pointer in both cases; ownDispatcher_ is filled only when
    // no dispatcher was handed in, and then decides its lifetime.
    if (!dispatcher_) {
        ownDispatcher_ = std::make_unique<NetworkRemoteDispatcher>();
        dispatcher_ = ownDispatcher_.get();
    }
    if (!timers_)
        timers_ = &systemTimers();
}

RemoteSourceController::~RemoteSourceController() {
    // Comes first so that nothing done below can reach a slot while the object is being torn down.
    blockSignals(true);
    *alive_ = false; // answers that arrive from here on find no one
    // The map is emptied before the loop, so a callback that runs from inside cancel cannot change
    // the container being iterated.
    const QHash<QString, CancelTokenPtr> running = std::exchange(inFlight_, {});
    for (const CancelTokenPtr& token : running)
        token->cancel();
    // Drops the timers; their callbacks hold the watch weakly, so they do not keep it alive.
    watchTimers_.clear();
}

// --- Credentials and trust ---------------------------------------------------

void RemoteSourceController::loadKeychainEntries() {
    QList<QPair<QString, QString>> entries;
    try {
        if (secureStore_)
            entries = secureStore_->readAll();
    } catch (const SecureStoreError& error) {
        // Start-up goes on without saved credentials.
        noteKeychainFailure(error);
    }
    // After a failed read the list is empty, so the loop does nothing and the final notification
    // still goes out.
    for (const auto& [key, value] : entries) {
        const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
        if (!document.isObject())
            continue;
        // The rest of the key after the prefix is the id: "cred::abc" is stored under "abc". A
        // trust entry takes its key from the decoded value instead.
        if (key.startsWith(kCredentialPrefix)) {
            if (std::optional<RemoteCredential> credential =
                    credentialFromJson(document.object())) {
                deviceCredentials_.insert(key.mid(kCredentialPrefix.size()), *credential);
            }
        } else if (key.startsWith(kTrustPrefix)) {
            if (std::optional<TlsTrustEntry> entry = trustEntryFromJson(document.object())) {
                tlsTrust_.insert(entry->host, *entry);
            }
        }
    }
    Q_EMIT changed();
}

std::optional<RemoteCredential>
RemoteSourceController::credentialFor(const QString& credentialId) const {
    // The session map wins because it holds the latest answer: storeCredential writes there for
    // session and device scope alike, so a session answer hides an older device credential without
    // deleting it.
    if (auto it = sessionCredentials_.constFind(credentialId); it != sessionCredentials_.cend())
        return *it;
    if (auto it = deviceCredentials_.constFind(credentialId); it != deviceCredentials_.cend())
        return *it;
    return std::nullopt;
}

// Sets the flag for the rest of this object's life; nothing in the class resets it, even when a
// later write succeeds.
void RemoteSourceController::noteKeychainFailure(const SecureStoreError& error) {
    keychainUnavailable_ = true;
    appLogger().warning(QStringLiteral("The keychain is not available; credentials and trust "
                                       "decisions are kept for this session only"),
                        QString::fromStdString(error.what()));
}

void RemoteSourceController::storeCredential(const QString& credentialId,
                                             const RemoteCredential& credential,
                                             RememberScope scope) {
    // Leaves any credential already kept for the id in place; the caller passes the new one to its
    // own attempt or lister directly.
    if (scope == RememberScope::none)
        return;
    sessionCredentials_.insert(credentialId, credential);
    if (scope == RememberScope::session)
        return;
    const std::optional<QString> json = credentialToJsonText(credential);
    if (!hasSavedForm(credential))
        return; // held for the session only
    deviceCredentials_.insert(credentialId, credential);
    // A credential without a JSON form stays in the device map but is not written, so it is gone
    // after a restart.
    if (!json)
        return;
    try {
        // A missing store is thrown as an error so that it takes the same fallback as a refused
        // write: out of the device map, still in the session map, flag set.
        if (!secureStore_)
            throw SecureStoreError("no keychain");
        secureStore_->write(kCredentialPrefix + credentialId, *json);
    } catch (const SecureStoreError& error) {
        // Never in plain text: the credential stays in the session map only.
        deviceCredentials_.remove(credentialId);
        noteKeychainFailure(error);
    }
}

void RemoteSourceController::saveTlsTrustEntry(const TlsTrustEntry& entry) {
    tlsTrust_.insert(entry.host, entry);
    // The guard emits when the function is left, by return or by exception. On failure that is
    // after noteKeychainFailure, so slots already see keychainUnavailable as true. Slots must not
    // throw, since the guard runs in a destructor.
    const auto notify = qScopeGuard([this] { Q_EMIT changed(); });
    try {
        if (!secureStore_)
            throw SecureStoreError("no keychain");
        secureStore_->write(kTrustPrefix + entry.host, trustEntryToJsonText(entry));
    } catch (const SecureStoreError& error) {
        noteKeychainFailure(error);
        throw;
    }
}

// For callers in the middle of a fetch or listing: the entry is in memory before the write is
// tried, so the next contextFor finds it even when the store refuses.
void RemoteSourceController::saveTrustQuietly(const TlsTrustEntry& entry) {
    try {
        saveTlsTrustEntry(entry);
    } catch (const SecureStoreError&) {
        // Held for this session; keychainUnavailable tells the window.
    }
}

void RemoteSourceController::deleteTlsTrustEntry(const QString& host) {
    tlsTrust_.remove(host);
    const auto notify = qScopeGuard([this] { Q_EMIT changed(); });
    if (secureStore_)
        secureStore_->remove(kTrustPrefix + host);
}

void RemoteSourceController::deleteSavedCredential(const QString& credentialId) {
    deviceCredentials_.remove(credentialId);
    sessionCredentials_.remove(credentialId);
    const auto notify = qScopeGuard([this] { Q_EMIT changed(); });
    if (secureStore_)
        secureStore_->remove(kCredentialPrefix + credentialId);
}

void RemoteSourceController::clearSavedCredentials() {
    const auto notify = qScopeGuard([this] { Q_EMIT changed(); });
    // A copy of the keys, because the loop removes entries from the map they come from.
    const QList<QString> ids = deviceCredentials_.keys();
    for (const QString& id : ids) {
        sessionCredentials_.remove(id);
        deviceCredentials_.remove(id);
        if (secureStore_)
            secureStore_->remove(kCredentialPrefix + id);
    }
}

// --- Statuses ------------------------------------------------------------------

RemoteFetchStatus RemoteSourceController::statusFor(const QString& location) const {
    return statuses_.value(location, RemoteFetchStatus{});
}

void RemoteSourceController::setFetchStatus(const QString& location,
                                            const RemoteFetchStatus& status) {
    // Stored before the signal, so a slot that calls statusFor reads the new value. Slots run
    // inside this call and may start or cancel fetches.
    statuses_.insert(location, status);
    Q_EMIT changed();
}

std::optional<RemoteMetadata>
RemoteSourceController::lastMetadataFor(const QString& location) const {
    if (auto it = lastMetadata_.constFind(location); it != lastMetadata_.cend())
        return *it;
    return std::nullopt;
}

RemoteContentKind RemoteSourceController::classifyFetchedBytes(const RemoteFetchResult& result) {
    const QString type = result.contentType.value_or(QString()).toLower();
    if (type.startsWith(u"text/"))
        return RemoteContentKind::text;
    // Looks for a part of the type, so "application/ld+json; charset=utf-8" is text. It must stay
    // ahead of the image test: "image/svg+xml" contains "xml" and is text, while "image/png" goes
    // on and is binary.
    for (const char* part : {"json", "xml", "javascript", "yaml", "x-www-form-urlencoded"})
        if (type.contains(QLatin1String(part)))
            return RemoteContentKind::text;
    if (type.startsWith(u"image/") || type.startsWith(u"audio/") || type.startsWith(u"video/") ||
        type == u"application/pdf" || type == u"application/octet-stream" ||
        type == u"application/zip")
        return RemoteContentKind::binary;
    // Reached for a missing or unlisted type. An empty body has no zero byte and counts as text.
    return result.bytes.left(kTextSniffBytes).contains('\0') ? RemoteContentKind::binary
                                                             : RemoteContentKind::text;
}

// --- Fetching --------------------------------------------------------------------

RemoteFetchContext RemoteSourceController::contextFor(const RemoteLocation& location) const {
    RemoteFetchContext context;
    if (std::holds_alternative<HttpLocation>(location)) {
        if (auto it = tlsTrust_.constFind(hostOf(location)); it != tlsTrust_.cend())
            context.tlsTrust = *it;
    }
    return context;
}

bool RemoteSourceController::isCurrent(const FetchRun& run) const {
    // If run 4 is replaced or cancelled, the counter becomes 5 and the run is stale for good. Runs
    // of other locations are unaffected, as each text has its own counter.
    return !run.ended && generations_.value(run.text) == run.generation;
}

void RemoteSourceController::fetchRemote(const QString& location, RemoteCredentialPrompt prompt,
                                         std::function<void()> done) {
    // This case and the folder case below end inside the call: status first, then done, with no
    // run and no generation used.
    const std::optional<RemoteLocation> parsed = parseRemoteLocation(location);
    if (!parsed) {
        setFetchStatus(location, errorStatus(RemoteFetchErrorKind::unknown,
                                             QStringLiteral("Not a recognised remote path")));
        if (done)
            done();
        return;
    }
    if (isFolderPath(*parsed)) {
        // Entries are only ever added to this set, so a location once found to be a folder stays
        // one for the life of the controller.
        folderLocations_.insert(location);
        setFetchStatus(location, idleStatus());
        if (done)
            done();
        return;
    }
    // The earlier fetch of the same text ends quietly: its answer finds
    // another generation and changes nothing.
    if (CancelTokenPtr earlier = inFlight_.take(location))
        earlier->cancel();

    auto run = std::make_shared<FetchRun>();
    run->text = location;
    run->location = *parsed;
    run->credentialId = credentialId(*parsed);
    run->prompt = prompt ? std::move(prompt) : noCredentialPrompt();
    run->done = std::move(done);
    // Makes every earlier run of this text stale, including one whose question is still open.
    run->generation = ++generations_[location];
    run->token = std::make_shared<CancelToken>();
    // Held while a question is open too, so that no watch tick starts beside it.
    inFlight_.insert(location, run->token);
    run->credential = credentialFor(run->credentialId).value_or(NoneCredential{});

    // Only the web answers without a credential; everything else asks first,
    // also when a none credential is kept.
    if (std::holds_alternative<NoneCredential>(run->credential) &&
        !std::holds_alternative<HttpLocation>(run->location)) {
        RemoteCredentialQuestion question{run->text, run->location, run->credentialId,
                                          false,     std::nullopt,  std::nullopt};
        std::weak_ptr<bool> alive = alive_;
        // The answer may come at once or much later, so the callback holds the run by shared
        // pointer and keeps its own copy of the token to compare with.
        run->prompt(question,
                    [this, alive, run, token = run->token](std::optional<RemoteAuthResult> answer) {
                        if (alive.expired() || !*alive.lock())
                            return;
                        // The run was cancelled or replaced while the question was open. The
                        // answer is dropped without being stored, but done still runs.
                        if (!isCurrent(*run) || run->token != token) {
                            endRun(run, std::nullopt);
                            return;
                        }
                        if (!answer) {
                            endRun(run, idleStatus());
                            return;
                        }
                        storeCredential(run->credentialId, answer->credential, answer->scope);
                        run->credential = answer->credential;
                        run->prompted = true;
                        startAttempt(run);
                    });
        return;
    }
    startAttempt(run);
}

bool RemoteSourceController::isListableLocation(const QString& location) {
    const std::optional<RemoteLocation> parsed = parseRemoteLocation(location);
    return parsed && (std::holds_alternative<S3Location>(*parsed) ||
                      std::holds_alternative<SftpLocation>(*parsed) ||
                      std::holds_alternative<FtpLocation>(*parsed));
}

void RemoteSourceController::openRemoteLister(
    const QString& location, RemoteCredentialPrompt prompt,
    std::function<void(std::shared_ptr<RemoteLister>)> done, QPointer<HostKeyGate> gate) {
    // done is called without a check here and below, unlike in fetchRemote, so callers must pass a
    // real function.
    if (!isListableLocation(location)) {
        done(nullptr);
        return;
    }
    // Safe to dereference: isListableLocation has just parsed the same text, and it leaves only
    // the three kinds that build handles.
    const RemoteLocation parsed = *parseRemoteLocation(location);
    // Captures copies, since it may run from the prompt's answer after this function has returned.
    auto build = [parsed,
                  gate](const RemoteCredential& credential) -> std::shared_ptr<RemoteLister> {
        if (const auto* s3 = std::get_if<S3Location>(&parsed))
            return std::make_shared<S3Lister>(*s3, credential);
        if (const auto* sftp = std::get_if<SftpLocation>(&parsed))
            return std::make_shared<SftpLister>(*sftp, credential, gate);
        return std::make_shared<FtpLister>(std::get<FtpLocation>(parsed), credential);
    };
    const QString id = credentialId(parsed);
    const RemoteCredential credential = credentialFor(id).value_or(NoneCredential{});
    if (!std::holds_alternative<NoneCredential>(credential) || sessionCredentials_.contains(id)) {
        done(build(credential));
        return;
    }
    RemoteCredentialQuestion question{location, parsed, id, false, std::nullopt, std::nullopt};
    std::weak_ptr<bool> alive = alive_;
    (prompt ? prompt : noCredentialPrompt())(
        question,
        [this, alive, id, build, done = std::move(done)](std::optional<RemoteAuthResult> answer) {
            if (alive.expired() || !*alive.lock())
                return;
            if (!answer) {
                done(nullptr);
                return;
            }
            storeCredential(id, answer->credential, answer->scope);
            if (answer->tlsTrust)
                saveTrustQuietly(*answer->tlsTrust);
            done(build(answer->credential));
        });
}

void RemoteSourceController::startAttempt(const RunPtr& run) {
    // A fresh token for each attempt, replacing the one held during the question. Callbacks of an
    // earlier attempt in the same run share its generation, and only the token tells them apart.
    run->token = std::make_shared<CancelToken>();
    inFlight_.insert(run->text, run->token);
    setFetchStatus(run->text, fetchingStatus(0.0));
    std::weak_ptr<bool> alive = alive_;
    // Two tests, because the flag is false but still allocated while the destructor runs, and gone
    // afterwards. It must come before any use of this.
    const auto stillHere = [alive] { return !alive.expired() && *alive.lock(); };
    dispatcher_->dispatchFetch(
        run->location, run->credential, contextFor(run->location), run->token,
        [this, stillHere, run, token = run->token](double progress) {
            // Late progress would otherwise overwrite the status of a newer attempt or turn a
            // cancelled location back to fetching.
            if (stillHere() && isCurrent(*run) && run->token == token)
                setFetchStatus(run->text, fetchingStatus(progress));
        },
        [this, stillHere, run, token = run->token](RemoteFetchOutcome outcome) {
            if (!stillHere())
                return;
            if (!isCurrent(*run) || run->token != token) {
                // Superseded or cancelled: the fetch that replaced it owns the
                // status and the in-flight entry.
                endRun(run, std::nullopt);
                return;
            }
            attemptEnded(run, std::move(outcome));
        });
}

void RemoteSourceController::attemptEnded(const RunPtr& run, RemoteFetchOutcome outcome) {
    // A cancelled token outranks the outcome, so bytes that arrived all the same are not stored.
    if (run->token->cancelled()) {
        endRun(run, idleStatus());
        return;
    }
    if (auto* result = std::get_if<RemoteFetchResult>(&outcome)) {
        const RemoteContentKind kind = classifyFetchedBytes(*result);
        // Bytes and metadata are in place before endRun announces success, so slots and done can
        // read them right away.
        storeFetched(run->text, *result, kind);
        lastMetadata_.insert(run->text,
                             RemoteMetadata{result->etag, result->lastModified, result->size});
        RemoteFetchStatus status;
        status.phase = RemoteFetchPhase::success;
        status.progress = 1.0;
        status.contentType = result->contentType;
        status.contentKind = kind;
        endRun(run, status);
        return;
    }
    const RemoteFetchException& failure = std::get<RemoteFetchException>(outcome);
    switch (failure.kind()) {
    case RemoteFetchErrorKind::cancelled:
        endRun(run, idleStatus());
        return;
    case RemoteFetchErrorKind::isDirectory:
        folderLocations_.insert(run->text);
        endRun(run, idleStatus());
        return;
    case RemoteFetchErrorKind::unauthorized:
    case RemoteFetchErrorKind::tlsUntrusted:
        // With a limit of 3, failures of attempts 0 and 1 ask again; attempt 2 gives 2 + 1 < 3,
        // which is false, and its failure becomes the final error status.
        if (run->attempt + 1 < kMaxAttempts) {
            askAgain(run, failure);
            return;
        }
        break;
    default:
        break;
    }
    endRun(run, errorStatus(failure.kind(), failure.message(), failure.statusCode()));
}

void RemoteSourceController::askAgain(const RunPtr& run, const RemoteFetchException& failure) {
    // The question keeps the location busy: a new token, not yet cancelled.
    run->token = std::make_shared<CancelToken>();
    inFlight_.insert(run->text, run->token);
    RemoteCredentialQuestion question{run->text,     run->location,  run->credentialId,
                                      run->prompted, failure.kind(), failure.certificate()};
    std::weak_ptr<bool> alive = alive_;
    // The failure is captured by value: the reference points into the outcome owned by the
    // finished attempt, which is gone when the user answers later.
    run->prompt(question, [this, alive, run, failure,
                           token = run->token](std::optional<RemoteAuthResult> answer) {
        if (alive.expired() || !*alive.lock())
            return;
        if (!isCurrent(*run) || run->token != token) {
            endRun(run, std::nullopt);
            return;
        }
        if (!answer) {
            endRun(run, idleStatus());
            return;
        }
        storeCredential(run->credentialId, answer->credential, answer->scope);
        if (answer->tlsTrust) {
            TlsTrustEntry entry = *answer->tlsTrust;
            entry.host = entry.host.isEmpty() ? hostOf(run->location) : entry.host.toLower();
            // "Allow self-signed" means the certificate the user was shown.
            if (entry.mode == TlsTrustMode::allowSelfSigned &&
                (!entry.sha256 || entry.sha256->isEmpty()) && failure.certificate())
                entry.sha256 = failure.certificate()->sha256;
            saveTrustQuietly(entry);
        }
        run->prompted = true;
        // A refused certificate would only be refused again, so an answer without a trust decision
        // ends the run, even if it brought a credential.
        if (failure.kind() == RemoteFetchErrorKind::tlsUntrusted && !answer->tlsTrust) {
            endRun(run, errorStatus(RemoteFetchErrorKind::tlsUntrusted, failure.message()));
            return;
        }
        run->credential = answer->credential;
        ++run->attempt;
        startAttempt(run);
    });
}

// Every path that finishes a run comes through here, and repeated calls do nothing. With a status
// it releases the location and publishes the result; without one it only marks the run ended and
// calls done, leaving the location to whoever holds it now.
void RemoteSourceController::endRun(const RunPtr& run,
                                    const std::optional<RemoteFetchStatus>& status) {
    if (run->ended)
        return;
    // The in-flight entry goes before the status is announced, so a slot sees isFetching as false
    // and may start another fetch.
    if (status) {
        // Only the current fetch gets here with a status.
        if (inFlight_.value(run->text) == run->token)
            inFlight_.remove(run->text);
        setFetchStatus(run->text, *status);
    }
    // Set before done is called, because done may fetch the same location again.
    run->ended = true;
    if (std::function<void()> done = std::move(run->done))
        done();
}

void RemoteSourceController::cancelRemoteFetch(const QString& location) {
    CancelTokenPtr token = inFlight_.take(location);
    if (!token)
        return;
    // Raised before cancel, so an answer delivered from inside cancel is already stale. The run's
    // done is not called here but when that answer, or the open question's, arrives.
    ++generations_[location]; // its answer is stale from now on
    token->cancel();
    setFetchStatus(location, idleStatus());
}

void RemoteSourceController::storeFetched(const QString& location, const RemoteFetchResult& result,
                                          RemoteContentKind kind) {
    if (!appState_)
        return;
    appState_->setBytes(location, result.bytes);
    if (kind == RemoteContentKind::text)
        appState_->setTextBuffer(location, decodeTextBytes(result.bytes, false).lines);
    else
        appState_->discardBuffers(location);
}

// --- Watching --------------------------------------------------------------------

void RemoteSourceController::startWatch(const QString& location,
                                        std::chrono::milliseconds interval) {
    watchTimers_.remove(location);
    auto watch = std::make_shared<Watch>();
    // The watch owns the timer and the timer owns the callback, so a strong pointer would form a
    // cycle and the watch would outlive stopWatch. The locked pointer in the callback keeps the
    // timer alive if the tick itself stops the watch.
    std::weak_ptr<Watch> weak = watch;
    watch->timer = timers_->oneShot(interval, [this, weak, location] {
        if (std::shared_ptr<Watch> self = weak.lock()) {
            self->timer->start(); // periodic: the next tick is due one interval on
            watchTick(location);
        }
    });
    watch->timer->start();
    watchTimers_.insert(location, watch);
    Q_EMIT changed();
}

void RemoteSourceController::stopWatch(const QString& location) {
    if (watchTimers_.remove(location) > 0)
        Q_EMIT changed();
}

void RemoteSourceController::watchTick(const QString& location) {
    pollWatchedLocation(location);
}

void RemoteSourceController::pollWatchedLocation(const QString& location) {
    if (inFlight_.contains(location))
        return;
    const std::optional<RemoteLocation> parsed = parseRemoteLocation(location);
    if (!parsed)
        return;
    // A poll never asks: without a kept credential it goes out with none.
    const RemoteCredential credential =
        credentialFor(credentialId(*parsed)).value_or(NoneCredential{});
    std::weak_ptr<bool> alive = alive_;
    // This request is not entered in inFlight_, so a real fetch can start beside it; the answer
    // therefore checks again before acting.
    dispatcher_->fetchRemoteMetadata(
        *parsed, credential, contextFor(*parsed),
        [this, alive, location](RemoteMetadataOutcome outcome) {
            if (alive.expired() || !*alive.lock())
                return;
            const auto* metadata = std::get_if<RemoteMetadata>(&outcome);
            if (!metadata)
                return; // a failed tick is skipped silently
            // Stopped, or fetching already, while the question was out.
            if (!isWatching(location) || inFlight_.contains(location))
                return;
            // Without metadata from an earlier successful fetch there is nothing to compare with,
            // so the first answered tick fetches.
            if (const auto last = lastMetadata_.constFind(location);
                last != lastMetadata_.cend() && !metadataChanged(*metadata, *last))
                return;
            fetchRemote(location, noCredentialPrompt());
        });
}

} // namespace kestrany

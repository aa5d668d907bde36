#include "model/remote/remote_source_controller.h"

#include "model/remote/credential_json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrany {

namespace {
const QString kCredentialPrefix = QStringLiteral("cred::");
const QString kTrustPrefix = QStringLiteral("tls::");
} // namespace

RemoteSourceController::RemoteSourceController(SecureStore* secureStore, QObject* parent)
    : QObject(parent), secureStore_(secureStore) {}

RemoteSourceController::~RemoteSourceController() {
    blockSignals(true);
}

void RemoteSourceController::loadKeychainEntries() {
    QList<QPair<QString, QString>> entries;
    try {
        entries = secureStore_->readAll();
    } catch (const SecureStoreError&) {
        // Start-up goes on without saved credentials.
    }
    for (const auto& [key, value] : entries) {
        const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
        if (!document.isObject())
            continue;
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

RemoteFetchStatus RemoteSourceController::statusFor(const QString& location) const {
    return statuses_.value(location, RemoteFetchStatus{});
}

void RemoteSourceController::setFetchStatus(const QString& location,
                                            const RemoteFetchStatus& status) {
    statuses_.insert(location, status);
    Q_EMIT changed();
}

} // namespace kestrany

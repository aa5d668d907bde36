/*
 * Keeps texts in the system keychain, along with an index entry that names their keys. Each
 * operation runs its keychain jobs one after another through runToEnd, which waits in a nested
 * event loop. Changes touch the entry first and the index second, and readAll goes from the index
 * to the entries. Keychain errors surface as SecureStoreError.
 */
#include "model/remote/keychain_store.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <qt6keychain/keychain.h>

namespace kestrany {

namespace {

// Runs a job to its end; the keychain answers through the event loop.
void runToEnd(QKeychain::Job& job) {
    // The jobs live on the caller's stack and are examined after they finish, so they must not
    // delete themselves.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Other events of this thread are handled during the wait, so unrelated code can run before
    // this returns.
    loop.exec();
}

SecureStoreError failure(const char* what, const QKeychain::Job& job) {
    return SecureStoreError(std::string(what) + ": " + job.errorString().toStdString());
}

// Nothing for an entry that is not there.
std::optional<QString> readEntry(const QString& service, const QString& key) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw failure("cannot read the keychain", job);
    return job.textData();
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QStringList KeychainSecureStore::readIndex() {
    const std::optional<QString> text = readEntry(service_, indexKey());
    QStringList keys;
    if (!text)
        return keys;
    // Text that is no JSON array parses to an empty one and gives no keys.
    for (const QJsonValue& value : QJsonDocument::fromJson(text->toUtf8()).array())
        if (value.isString())
            keys.append(value.toString());
    return keys;
}

void KeychainSecureStore::writeIndex(const QStringList& keys) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(indexKey());
    job.setTextData(QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
    runToEnd(job);
    if (job.error() != QKeychain::NoError)
        throw failure("cannot write the keychain", job);
}

QList<QPair<QString, QString>> KeychainSecureStore::readAll() {
    QList<QPair<QString, QString>> entries;
    // A listed key whose entry is gone is skipped.
    for (const QString& key : readIndex())
        if (std::optional<QString> value = readEntry(service_, key))
            entries.append({key, *value});
    return entries;
}

void KeychainSecureStore::write(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(key);
    job.setTextData(value);
    runToEnd(job);
    if (job.error() != QKeychain::NoError)
        throw failure("cannot write the keychain", job);
    QStringList keys = readIndex();
    // Overwriting a listed key leaves the index alone, which saves a second write.
    if (!keys.contains(key)) {
        keys.append(key);
        writeIndex(keys);
    }
}

void KeychainSecureStore::remove(const QString& key) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(key);
    runToEnd(job);
    // An entry already gone counts as deleted, so its key still leaves the index.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw failure("cannot delete from the keychain", job);
    QStringList keys = readIndex();
    if (keys.removeAll(key) > 0)
        writeIndex(keys);
}

} // namespace kestrany

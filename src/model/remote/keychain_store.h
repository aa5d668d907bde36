#pragma once

// The system keychain (the Secret Service on Linux, the Keychain on macOS)
// through QtKeychain. The keychain cannot list a program's entries, so the
// store keeps the list of its keys in one more entry of its own.

#include "model/remote/secure_store.h"

namespace kestrany {

class KeychainSecureStore final : public SecureStore {
  public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Kestrany"));

    QList<QPair<QString, QString>> readAll() override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    // The entry that lists the other keys.
    static QString indexKey() { return QStringLiteral("index::keys"); }

  private:
    QStringList readIndex();
    void writeIndex(const QStringList& keys);

    QString service_;
};

} // namespace kestrany

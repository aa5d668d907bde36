#pragma once

// The keychain behind saved credentials and TLS trust decisions: text values
// under text keys ("cred::<credential id>", "tls::<host>").

#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

namespace kestrany {

class SecureStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
  public:
    virtual ~SecureStore() = default;
    // Every entry of the program; throws SecureStoreError when the store cannot be read.
    virtual QList<QPair<QString, QString>> readAll() = 0;
    // Throw SecureStoreError on failure.
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// Entries in memory for this run only, in insertion order; used until the
// platform keychain is wired in, and by tests.
class MemorySecureStore final : public SecureStore {
  public:
    QList<QPair<QString, QString>> readAll() override { return entries_; }
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

  private:
    QList<QPair<QString, QString>> entries_;
};

} // namespace kestrany

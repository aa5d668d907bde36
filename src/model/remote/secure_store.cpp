/*
 * Keeps at most one entry per key by overwriting a match in place, so a replaced value holds its
 * position; removing an absent key changes nothing.
 */
#include "model/remote/secure_store.h"

namespace kestrany {

void MemorySecureStore::write(const QString& key, const QString& value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries_.append({key, value});
}

void MemorySecureStore::remove(const QString& key) {
    entries_.removeIf([&](const QPair<QString, QString>& entry) { return entry.first == key; });
}

} // namespace kestrany

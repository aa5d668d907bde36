/*
 * Keeps rows in a hash and their keys in a list ordered by use; both change together, so the
 * list's front names the entry to evict.
 */
#include "model/diff_result_cache.h"

#include <algorithm>

namespace kestrany {

DiffResultCache::DiffResultCache(int capacity) : capacity_(std::max(1, capacity)) {}

SharedDiffRows DiffResultCache::cacheGet(const QString& key) {
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return nullptr;
    order_.removeOne(key);
    order_.append(key);
    return *it;
}

void DiffResultCache::cachePut(const QString& key, SharedDiffRows rows) {
    if (entries_.contains(key)) {
        // Taken out before the append below, which would otherwise list the key twice.
        order_.removeOne(key);
    } else if (entries_.size() >= capacity_ && !order_.isEmpty()) {
        entries_.remove(order_.takeFirst());
    }
    entries_.insert(key, std::move(rows));
    order_.append(key);
}

} // namespace kestrany

#pragma once

// The window's memory of recent line-diff results, keyed by a text that the text
// page builds from both contents' hashes, the options and the encodings. A changed
// text simply gets another key, so entries are never invalidated: the least
// recently used one is forgotten when the cache is full.
//
// UI thread only; diff workers never see the cache.

#include "diff/diff_types.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace kestrany {

// Stored results are shared with the callers, never copied: what cacheGet
// returns is the very list that cachePut was given, and nobody changes it.
using SharedDiffRows = std::shared_ptr<const DiffRows>;

class DiffResultCache {
  public:
    // A capacity below 1 is taken as 1, so that every put has room for its entry.
    explicit DiffResultCache(int capacity);

    int capacity() const { return capacity_; }
    int size() const { return int(entries_.size()); }

    // The stored rows, which become the most recently used; null on a miss, which
    // leaves the order as it was.
    SharedDiffRows cacheGet(const QString& key);
    // Replaces an earlier entry of the key without evicting; a new key first
    // evicts the least recently used entry when the cache is full.
    void cachePut(const QString& key, SharedDiffRows rows);

    // Keys from least to most recently used.
    const QStringList& order() const { return order_; }

  private:
    int capacity_;
    QHash<QString, SharedDiffRows> entries_;
    QStringList order_; // each key of entries_ exactly once
};

} // namespace kestrany

#include "diff/usir/usir_node.h"

namespace kestrany {

std::uint32_t usirStringHash(const QString& text) {
    std::uint32_t h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3fffffffu;
    return h == 0 ? 1 : h;
}

namespace {

// Kinds are a small vocabulary repeated on every node; the last few seen on
// this thread keep their hash. Entries are compared by content, so a kind
// whose text changed can never reuse a stale hash.
std::uint32_t kindHash(const QString& kind) {
    struct Entry {
        QString kind;
        std::uint32_t hash = 0;
    };
    constexpr std::size_t kEntries = 8;
    thread_local Entry entries[kEntries];
    thread_local std::size_t nextSlot = 0;
    // The same literal's text first: one pointer and one size compared.
    for (const Entry& entry : entries) {
        if (entry.hash != 0 && entry.kind.constData() == kind.constData() &&
            entry.kind.size() == kind.size())
            return entry.hash;
    }
    for (const Entry& entry : entries) {
        if (entry.hash != 0 && entry.kind == kind)
            return entry.hash;
    }
    Entry& slot = entries[nextSlot];
    nextSlot = (nextSlot + 1) % kEntries;
    slot.kind = kind;
    slot.hash = usirStringHash(kind);
    return slot.hash;
}

// A bijective 64-bit finaliser (the one of splitmix64). Without it the hash is
// linear in the children's hashes, so regrouping the same statements across
// levels (x(); y() inside an if, or x() before it and only y() inside) gives
// the same sum and two different programs compare equal.
std::uint64_t mixHash(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

} // namespace

UsirNode::UsirNode(QString kind, int startLine, int endLine, std::optional<QString> value,
                   std::vector<UsirNode> children, std::optional<QVariantMap> attributes) {
    auto data = std::make_shared<Data>();
    // Unsigned arithmetic: the hash wraps on overflow by design.
    std::uint64_t h = kindHash(kind);
    if (value)
        h = h * 31u + usirStringHash(*value);
    int size = 1;
    for (const UsirNode& child : children) {
        h = h * 31u + static_cast<std::uint64_t>(child.structuralHash());
        size += child.size();
    }
    // Leaves keep the plain form; every node with children mixes its sum and
    // its child count, so no two shapes combine linearly into one value.
    if (!children.empty())
        h = mixHash(h + children.size());
    data->kind = std::move(kind);
    data->value = std::move(value);
    data->startLine = startLine;
    data->endLine = endLine;
    data->children = std::move(children);
    data->size = size;
    data->hash = static_cast<std::int64_t>(h);
    data->attributes = std::move(attributes);
    d_ = std::move(data);
}

QStringList UsirNode::normRules() const {
    if (!d_->attributes)
        return {};
    const auto it = d_->attributes->constFind(QString::fromUtf16(kNormRulesAttribute));
    if (it == d_->attributes->constEnd())
        return {};
    return it->toStringList();
}

} // namespace kestrany

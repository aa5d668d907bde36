#include "diff/usir/usir_node.h"

#include <cstring>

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

// A value's text over all 64 bits, eight bytes a step: values are the
// diverse texts of a tree (names, expressions, residues), where a hash of 30
// bits would make two different declarations of a large pair hash equal about
// once in a billion comparisons, and hashing them one code unit at a time was
// a good part of building a tree.
std::uint64_t valueHash(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    std::size_t n = static_cast<std::size_t>(text.size());
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (n * 0xc2b2ae3d27d4eb4full);
    const auto step = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    };
    for (; n >= 4; n -= 4, p += 4) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        step(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; k < n; ++k)
        tail |= static_cast<std::uint64_t>(p[k]) << (16 * k);
    step(tail);
    return mixHash(h);
}

} // namespace

UsirShapeBuilder::UsirShapeBuilder(const QString& kind, const QString* value) : h_(kindHash(kind)) {
    if (value)
        h_ = h_ * 31u + valueHash(*value);
}

UsirShape UsirShapeBuilder::finish() const {
    // Leaves keep the plain form; every node with children mixes its sum and
    // its child count, so no two shapes combine linearly into one value.
    const std::uint64_t h = children_ == 0 ? h_ : mixHash(h_ + children_);
    return {static_cast<std::int64_t>(h), size_};
}

UsirNode::UsirNode(QString kind, int startLine, int endLine, std::optional<QString> value,
                   std::vector<UsirNode> children, std::optional<QVariantMap> attributes) {
    auto data = std::make_shared<Data>();
    // Unsigned arithmetic: the hash wraps on overflow by design.
    UsirShapeBuilder shape(kind, value ? &*value : nullptr);
    for (const UsirNode& child : children)
        shape.add(child.shape());
    const UsirShape own = shape.finish();
    data->kind = std::move(kind);
    data->value = std::move(value);
    data->startLine = startLine;
    data->endLine = endLine;
    data->children = std::move(children);
    data->size = own.size;
    data->hash = own.hash;
    data->attributes = std::move(attributes);
    d_ = std::move(data);
}

UsirNode::UsirNode(QString kind, int startLine, int endLine, const UsirShape& shape,
                   std::optional<QVariantMap> attributes) {
    auto data = std::make_shared<Data>();
    data->kind = std::move(kind);
    data->startLine = startLine;
    data->endLine = endLine;
    data->size = shape.size;
    data->hash = shape.hash;
    data->attributes = std::move(attributes);
    d_ = std::move(data);
}

QStringList UsirNode::normRules() const {
    if (!d_->attributes)
        return {};
    const auto it = d_->attributes->constFind(normRulesKey());
    if (it == d_->attributes->constEnd())
        return {};
    return it->toStringList();
}

} // namespace kestrany

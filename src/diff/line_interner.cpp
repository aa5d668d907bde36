/*
 * Gives each distinct line text a small integer, so that the diff algorithms compare numbers
 * instead of strings. A text is normalised, hashed and looked up in a table with linear probing; a
 * miss stores it under the next free id. keys_, hashes_ and leftPosition_ are indexed by id and
 * grow together, while slots_ only points into them and can be rebuilt at any time. internLeft has
 * to run first, because internRight walks along its ids to skip most of the hashing when the sides
 * are alike.
 */
#include "diff/line_interner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kestrany::detail {

namespace {

// Holds the full product of two 64-bit numbers, whose upper half `fold` needs.
__extension__ typedef unsigned __int128 Wide;

// Multiply and fold: the mixing step of the wyhash family.
inline uint64_t fold(uint64_t x, uint64_t y) {
    const Wide product = static_cast<Wide>(x) * y;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Copying allows a read from any address, aligned or not. The value follows the machine's byte
// order, and so do the hashes.
inline uint64_t load64(const unsigned char* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

constexpr uint64_t kSeed0 = 0xa0761d6478bd642full;
constexpr uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kSeed2 = 0x8ebc6af09c88c6e3ull;

// At most half the slots are taken, so probe runs stay short.
constexpr std::size_t kMaxLoadDivisor = 2;
// How many lines ahead a slot is prefetched: a table of a few MiB misses the
// cache on almost every probe, and this hides most of that latency.
constexpr std::size_t kPrefetchDistance = 16;

} // namespace

uint64_t hashCodeUnits(QStringView text) {
    return hashBytes(text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
}

// Takes 16 bytes per round and pads the rest with zeros: 40 bytes make two rounds and leave 8,
// which fill x while y stays 0. The length goes into the starting state because padding alone
// could not tell a short tail from one that ends in zero bytes.
uint64_t hashBytes(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = kSeed0 ^ (length * kSeed2);
    while (length >= 16) {
        h = fold(load64(p) ^ kSeed1, load64(p + 8) ^ h);
        p += 16;
        length -= 16;
    }
    if (length > 0) {
        uint64_t x = 0;
        uint64_t y = 0;
        if (length > 8) {
            x = load64(p);
            std::memcpy(&y, p + 8, length - 8);
        } else {
            std::memcpy(&x, p, length);
        }
        h = fold(x ^ kSeed1, y ^ h);
    }
    return fold(h ^ kSeed2, kSeed1);
}

LineInterner::LineInterner(const DiffOptions& options, std::size_t expectedLines)
    : normalize_(options) {
    // Two mostly equal sides hold about half as many distinct texts as lines;
    // the table grows if not.
    const std::size_t capacity =
        std::bit_ceil(std::max<std::size_t>(64, expectedLines / 2 * kMaxLoadDivisor));
    // The capacity must be a power of two for the mask to work. 1000 expected lines give 500 * 2,
    // rounded up to 1024 slots, which hold 512 texts before growing.
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    keys_.reserve(expectedLines / 2);
    hashes_.reserve(expectedLines / 2);
    leftPosition_.reserve(expectedLines / 2);
}

void LineInterner::grow() {
    const std::size_t capacity = slots_.size() * 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    // The stored texts are all different, so each id just takes the first free slot and no text is
    // compared. Slot numbers obtained from `find` earlier are invalid afterwards.
    for (std::size_t id = 0; id < keys_.size(); ++id) {
        const uint64_t hash = hashes_[id];
        std::size_t index = hash & mask_;
        while (slots_[index].idPlusOne != 0)
            index = (index + 1) & mask_;
        slots_[index] = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(id + 1)};
    }
}

// The view points into `line` or `normalised`, so it is valid only as long as that text is.
QStringView LineInterner::keyOf(const QString& line, QString& normalised) const {
    if (normalize_.isIdentity())
        return line;
    normalised = normalize_(line);
    return normalised;
}

QStringView LineInterner::keep(const QString& line, QString& normalised) {
    // Equal data pointers mean that the normaliser returned the line's own shared text, so no
    // second copy has to be kept.
    if (normalize_.isIdentity() || normalised.constData() == line.constData())
        return line;
    normalised_.push_back(std::move(normalised));
    return normalised_.back(); // the text stays put when the vector grows
}

// Returns the id, or UINT32_MAX with `slot` set to the free place for `insert`. The loop ends
// because at least half the slots are free. The text comparison decides, so two texts with the
// same hash still get different ids.
uint32_t LineInterner::find(QStringView key, uint64_t hash, std::size_t& slot) const {
    const auto tag = static_cast<uint32_t>(hash >> 32);
    std::size_t index = hash & mask_;
    while (true) {
        const Slot entry = slots_[index];
        if (entry.idPlusOne == 0) {
            slot = index;
            return UINT32_MAX;
        }
        if (entry.tag == tag && keys_[entry.idPlusOne - 1] == key)
            return entry.idPlusOne - 1;
        index = (index + 1) & mask_;
    }
}

// `slot` must come from a `find` for this key with no insertion in between. With 64 slots, the
// 33rd text makes 66 > 64 and doubles the table.
uint32_t LineInterner::insert(QStringView key, uint64_t hash, std::size_t slot) {
    const auto id = static_cast<uint32_t>(keys_.size());
    slots_[slot] = {static_cast<uint32_t>(hash >> 32), id + 1};
    keys_.push_back(key);
    hashes_.push_back(hash);
    leftPosition_.push_back(-1);
    if (keys_.size() * kMaxLoadDivisor > slots_.size())
        grow();
    return id;
}

LineIds LineInterner::internLeft(const QStringList& lines, int from, int to) {
    const auto count = static_cast<std::size_t>(std::max(0, to - from));
    LineIds ids(count);
    // A ring of the keys and hashes of the next lines, so that their slots can
    // be prefetched while the current line is looked up.
    struct Pending {
        QString normalised;
        QStringView key;
        uint64_t hash = 0;
    };
    std::array<Pending, kPrefetchDistance> ring;
    auto load = [&](std::size_t k) {
        Pending& pending = ring[k % kPrefetchDistance];
        pending.key = keyOf(lines.at(from + static_cast<int>(k)), pending.normalised);
        pending.hash = hashCodeUnits(pending.key);
        // Only a hint: if the table grows before this line's turn, `find` works out the index
        // afresh.
        __builtin_prefetch(&slots_[pending.hash & mask_]);
    };
    for (std::size_t k = 0; k < std::min(count, kPrefetchDistance); ++k)
        load(k);
    for (std::size_t k = 0; k < count; ++k) {
        Pending& pending = ring[k % kPrefetchDistance];
        std::size_t slot = 0;
        uint32_t id = find(pending.key, pending.hash, slot);
        if (id == UINT32_MAX) {
            const QStringView key = keep(lines.at(from + static_cast<int>(k)), pending.normalised);
            id = insert(key, pending.hash, slot);
            // Set only on insertion, so a repeated line keeps its first position, counted from
            // `from`.
            leftPosition_[id] = static_cast<int>(k);
        }
        ids[k] = id;
        // Reuses the ring entry of line k, so it must come after the last use of `pending`.
        if (k + kPrefetchDistance < count)
            load(k + kPrefetchDistance);
    }
    return ids;
}

// With left A B C D and right A X C D, A matches at once, X is new and leaves `expected` at B, C
// is looked up and moves it on to D, and D matches without hashing. leftIds must come from this
// interner, since they index keys_.
LineIds LineInterner::internRight(const QStringList& lines, int from, int to,
                                  const LineIds& leftIds) {
    const auto count = static_cast<std::size_t>(std::max(0, to - from));
    LineIds ids(count);
    std::size_t expected = 0; // the left position after the last match
    for (std::size_t k = 0; k < count; ++k) {
        const QString& line = lines.at(from + static_cast<int>(k));
        QString normalised;
        const QStringView key = keyOf(line, normalised);
        if (expected < leftIds.size() && keys_[leftIds[expected]] == key) {
            ids[k] = leftIds[expected++];
            continue;
        }
        const uint64_t hash = hashCodeUnits(key);
        std::size_t slot = 0;
        uint32_t id = find(key, hash, slot);
        if (id == UINT32_MAX)
            id = insert(keep(line, normalised), hash, slot);
        else if (leftPosition_[id] >= 0)
            expected = static_cast<std::size_t>(leftPosition_[id]) + 1;
        ids[k] = id;
    }
    return ids;
}

} // namespace kestrany::detail

#pragma once

// Engine-internal: interning for the driver. Gives exactly the ids of
// internLines (normalised text numbered in order of first appearance, left list
// first) but faster, since interning both sides is the largest single cost of
// a diff of two big, mostly equal files:
// - an open-addressing table keyed by a fast 64-bit hash, probed with the
//   slots of upcoming lines prefetched;
// - lines that normalise to themselves are referred to in place, not copied;
// - a right line is first compared with the left line that follows the last
//   match (where it usually is), and only looked up when that fails. Ids
//   depend only on the normalised text, so this changes no id.

#include "diff/diff_types.h"
#include "diff/line_normalizer.h"

#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace kestrany::detail {

uint64_t hashCodeUnits(QStringView text);
// The same fast 64-bit hash over any bytes (hashCodeUnits hashes the code units' bytes).
uint64_t hashBytes(const void* data, std::size_t length);

class LineInterner {
  public:
    // `expectedLines`: both sides together, to size the table once.
    LineInterner(const DiffOptions& options, std::size_t expectedLines);
    LineInterner(const LineInterner&) = delete; // keys point into the own texts
    LineInterner& operator=(const LineInterner&) = delete;

    // Ids of left[from, to); call once, before internRight. The lines must
    // outlive the interner.
    LineIds internLeft(const QStringList& lines, int from, int to);
    // Ids of right[from, to), guided by the ids internLeft returned.
    LineIds internRight(const QStringList& lines, int from, int to, const LineIds& leftIds);

    std::size_t size() const { return keys_.size(); }

  private:
    // The normalised text of a line: the line itself, or `normalised`.
    QStringView keyOf(const QString& line, QString& normalised) const;
    // A key about to be stored: one that is not the line itself is kept alive here.
    QStringView keep(const QString& line, QString& normalised);
    uint32_t find(QStringView key, uint64_t hash, std::size_t& slot) const;
    uint32_t insert(QStringView key, uint64_t hash, std::size_t slot);
    void grow();

    LineNormalizer normalize_;
    // Slot: the high 32 bits of the key's hash and id + 1 (0 marks a free slot).
    struct Slot {
        uint32_t tag = 0;
        uint32_t idPlusOne = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<QStringView> keys_; // by id
    std::vector<uint64_t> hashes_;  // by id: growing the table needs no rehashing of texts
    std::vector<int> leftPosition_; // by id: first position in the left range, or -1
    // Owns every normal form that is not its line (a QString's text stays put
    // when the QString itself moves).
    std::vector<QString> normalised_;
};

} // namespace kestrany::detail

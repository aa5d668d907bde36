#pragma once

// TrueType programs: the table directory, head, maxp, loca, the character map
// and the glyf outlines (simple and composite glyphs). The program keeps the
// font's bytes (shared, not copied) and reads each glyph when it is drawn.

#include "pdf/fonts/font_program.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace kestrany {

// The chosen character-map subtable: a code to a glyph id, or none.
class TrueTypeCmap {
  public:
    enum class Format { byteEncoding = 0, segmentMapping = 4, segmentedCoverage = 12 };
    TrueTypeCmap(QByteArray bytes, Format format, qsizetype subtable)
        : bytes_(std::move(bytes)), format_(format), subtable_(subtable) {}
    std::optional<int> lookup(int64_t code) const;
    Format format() const { return format_; }

  private:
    QByteArray bytes_;
    Format format_;
    qsizetype subtable_;
};

class TrueTypeProgram final : public FontProgram {
  public:
    Kind kind() const override { return Kind::trueType; }
    int unitsPerEm() const override { return unitsPerEm_; }
    PdfPath glyphOutline(int glyphId) const override;
    // The glyph of a character code through the cmap; none without a cmap or
    // a mapping.
    std::optional<int> glyphForCodePoint(int64_t code) const {
        return cmap ? cmap->lookup(code) : std::nullopt;
    }
    int glyphCount() const { return int(locaOffsets.size()) - 1; }

    QByteArray bytes;
    int unitsPerEm_ = 1000;
    // glyph count + 1 offsets into the glyf table (short entries already doubled).
    std::vector<int64_t> locaOffsets;
    int64_t glyfOffset = 0;
    std::optional<TrueTypeCmap> cmap;
};

// Throws PdfUnsupportedException (OpenType-CFF, collections) or
// PdfFormatException (another version, a missing table, a read past the end).
std::shared_ptr<const TrueTypeProgram> parseTrueType(const QByteArray& bytes);
// At least 12 bytes, not a collection or OpenType-CFF, and a "glyf" table.
bool looksLikeTrueType(const QByteArray& bytes);
// The preferred subtable: (3, 10), then (3, 1), then platform 0, then (3, 0);
// formats 0, 4 and 12. Throws PdfFormatException for a table that runs past
// the end.
std::optional<TrueTypeCmap> parseCmapTable(const QByteArray& bytes, qsizetype offset);

// Composite glyphs nest at most this deep: a glyph reached through eight
// composite levels is drawn, one reached through nine is not.
inline constexpr int kMaxCompositeDepth = 8;

// Appends glyph glyphId, transformed, to path.
void appendTrueTypeGlyph(const TrueTypeProgram& program, int glyphId, PdfPath& path,
                         const PdfMatrix& matrix, int depth);

} // namespace kestrany

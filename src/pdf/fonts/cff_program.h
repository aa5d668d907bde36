#pragma once

// Compact Font Format programs (CFF 1.x): the container (INDEXes, DICTs,
// charset, FDSelect, private information) and the Type 2 charstrings that
// draw each glyph. Everything is read from the program's bytes; the INDEX
// elements are ranges into them, not copies.

#include "pdf/fonts/font_program.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace kestrany {

// A range of a program's bytes.
struct CffSpan {
    qsizetype offset = 0;
    qsizetype length = 0;
    friend bool operator==(const CffSpan&, const CffSpan&) = default;
};

struct CffIndex {
    std::vector<CffSpan> elements;
    qsizetype end = 0; // the position just after the INDEX
};

// A DICT: operator → operands. One-byte operators by their value, the
// two-byte operators 12 x as 1200 + x.
using CffDict = std::map<int, std::vector<double>>;

namespace cff_op {
inline constexpr int charset = 15, charStrings = 17, privateDict = 18, subrs = 19,
                     defaultWidthX = 20, nominalWidthX = 21, fontMatrix = 1207, ros = 1230,
                     fdArray = 1236, fdSelect = 1237;
}

// The private information a glyph is drawn with. The default (no subroutines,
// both widths 0) stands for a missing or unusable Private DICT.
struct CffPrivateDict {
    std::vector<CffSpan> localSubrs;
    double defaultWidthX = 0;
    double nominalWidthX = 0;
};

class CffProgram final : public FontProgram {
  public:
    Kind kind() const override { return Kind::cff; }
    int unitsPerEm() const override { return unitsPerEm_; }
    // Runs the glyph's Type 2 charstring.
    PdfPath glyphOutline(int glyphId) const override;

    // The glyph of a glyph name: its string id (a standard string, else 391 +
    // its place in the String INDEX), then the first glyph whose charset entry
    // is that id.
    std::optional<int> glyphIdForName(QStringView name) const;
    std::optional<int> stringId(QStringView name) const;
    // CID-keyed programs: the first glyph that carries the CID, 0 when none.
    int glyphIdForCid(int cid) const { return cidToGlyph.value(cid, 0); }
    // The private information glyph glyphId is drawn with.
    const CffPrivateDict& privateDictFor(int glyphId) const;
    QByteArrayView view(const CffSpan& span) const {
        return QByteArrayView(bytes).sliced(span.offset, span.length);
    }
    int glyphCount() const { return int(charStrings.size()); }

    QByteArray bytes;
    int unitsPerEm_ = 1000;
    bool cidKeyed = false;
    std::vector<CffSpan> charStrings;
    std::vector<CffSpan> globalSubrs;
    std::vector<CffSpan> strings;
    std::vector<int> charset;                   // per glyph: string id (name-keyed) or CID
    std::optional<CffPrivateDict> privateDict;  // name-keyed programs
    std::vector<CffPrivateDict> fdPrivateDicts; // CID-keyed programs, one per FDArray entry
    std::vector<int> fdSelect;                  // CID-keyed programs, per glyph
    QHash<int, int> cidToGlyph;                 // CID-keyed programs
    // Name-keyed programs: the first glyph of each string id, so that a glyph
    // name is found without scanning the charset.
    QHash<int, int> glyphOfStringId;
};

// Throws PdfUnsupportedException (another major version than 1) or
// PdfFormatException (malformed, or a read past the end).
std::shared_ptr<const CffProgram> parseCff(const QByteArray& bytes);
// The "CFF " table of an OpenType font, or none.
std::optional<QByteArray> findOpenTypeCffTable(const QByteArray& bytes);

// The container's steps, public for the tests.
CffIndex readCffIndex(QByteArrayView bytes, qsizetype pos);
CffDict parseCffDict(QByteArrayView bytes, qsizetype begin, qsizetype end);
CffPrivateDict readCffPrivateDict(QByteArrayView bytes, const CffDict& dict);
std::vector<int> readCffCharset(QByteArrayView bytes, qsizetype offset, int glyphCount);
std::vector<int> readCffFdSelect(QByteArrayView bytes, qsizetype offset, int glyphCount);

// The 391 standard strings (".notdef" is 0): the string id of a name, or none.
std::optional<int> cffStandardStringId(QStringView name);
// A standard string by id, empty outside 0..390.
QString cffStandardString(int id);

// composeAccents false draws an endchar's accented character without its
// pieces; the pieces of a composed glyph are drawn that way, so a font whose
// accents compose each other cannot recurse.
PdfPath cffGlyphOutline(const CffProgram& program, int glyphId, bool composeAccents = true);

} // namespace kestrany

#pragma once

// Loaded fonts: a font resource dictionary becomes a SimpleFont (Type1,
// TrueType, MMType1) or a Type0Font (composite), which splits shown strings
// into character codes and gives each its width, glyph id and text, and names
// the glyph program its outlines come from.
//
//   PdfFontPtr font = loadFont(dict, store);   // throws PdfException
//   for (const DecodedGlyph& glyph : font->decodeGlyphs(stringBytes)) ...
//   FontProgramPtr program = font->outlineProgram(); // may be null
//
// Fonts are immutable once loaded and may be handed to another thread.

#include "pdf/fonts/cff_program.h"
#include "pdf/fonts/cmap.h"
#include "pdf/fonts/font_encoding.h"
#include "pdf/fonts/truetype_program.h"
#include "pdf/pdf_object.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kestrany {

class PdfObjectStore;

struct DecodedGlyph {
    double width = 0; // thousandths of text space
    uint32_t code = 0;
    int glyphId = 0; // in the font's outline program; 0 when none was found
    QString text;    // empty when none was found
    friend bool operator==(const DecodedGlyph&, const DecodedGlyph&) = default;
};

class PdfFont {
  public:
    enum class Kind { simple, type0 };
    virtual ~PdfFont() = default;
    virtual Kind kind() const = 0;
    virtual std::vector<DecodedGlyph> decodeGlyphs(const QByteArray& bytes) const = 0;
    // The program whose outlines are drawn, or null.
    virtual FontProgramPtr outlineProgram() const = 0;

    std::optional<ToUnicodeCMap> toUnicode;
};

using PdfFontPtr = std::shared_ptr<const PdfFont>;

class SimpleFont final : public PdfFont {
  public:
    Kind kind() const override { return Kind::simple; }
    std::vector<DecodedGlyph> decodeGlyphs(const QByteArray& bytes) const override;
    FontProgramPtr outlineProgram() const override {
        return embeddedProgram ? embeddedProgram : FontProgramPtr(fallbackProgram);
    }

    // /Widths by code, else the standard widths by glyph name, else missingWidth.
    double widthForCode(int code) const;
    int glyphIdForCode(int code, const QString& glyphName, const QString& text) const;

    BaseEncoding encoding;
    int firstChar = 0;
    int lastChar = 0;
    std::optional<std::vector<double>> widths;
    double missingWidth = 0;
    std::optional<StandardFontWidths> standardWidths;       // only without /Widths
    std::shared_ptr<const TrueTypeProgram> fallbackProgram; // only without embeddedProgram
    FontProgramPtr embeddedProgram;
};

struct CidWidthRange {
    int64_t first = 0;
    int64_t last = 0;
    double width = 0;
    friend bool operator==(const CidWidthRange&, const CidWidthRange&) = default;
};

struct CidWidths {
    double defaultWidth = 1000;
    // The bytes of a /CIDToGIDMap stream (two bytes per CID), or none for the identity.
    std::optional<QByteArray> cidToGidMap;
    QHash<int64_t, double> singleWidths;
    std::vector<CidWidthRange> rangeWidths;

    double widthForCid(int64_t cid) const;
    // Through the CIDToGIDMap stream, else the CID itself.
    int glyphIdForCid(int64_t cid) const;
};

class Type0Font final : public PdfFont {
  public:
    Kind kind() const override { return Kind::type0; }
    std::vector<DecodedGlyph> decodeGlyphs(const QByteArray& bytes) const override;
    FontProgramPtr outlineProgram() const override { return embeddedProgram; }

    CidCMap cmap;
    CidWidths cidWidths;
    FontProgramPtr embeddedProgram;
};

// The dispatch by /Subtype. Throws PdfUnsupportedException for Type3 and
// unknown subtypes, and whatever assembling the font throws.
PdfFontPtr loadFont(const PdfDict& fontDict, PdfObjectStore& store);
std::shared_ptr<const SimpleFont> buildSimpleFont(const PdfDict& fontDict, PdfObjectStore& store,
                                                  const QString& baseFontName);
std::shared_ptr<const Type0Font> buildType0Font(const PdfDict& fontDict, PdfObjectStore& store);

BaseEncoding buildBaseEncoding(const PdfObjectPtr& encodingEntry, PdfObjectStore& store);
std::optional<ToUnicodeCMap> loadToUnicode(const PdfDict& fontDict, PdfObjectStore& store);
CidWidths loadCidWidths(const PdfDict& descendantFont, PdfObjectStore& store);
// The embedded program of a font descriptor: TrueType from /FontFile2 (else
// an sfnt with glyf in /FontFile3), and when that gives none, CFF from
// /FontFile3. A PdfException of either attempt gives no program; a TrueType
// attempt that throws is not followed by the CFF one.
FontProgramPtr loadEmbeddedProgram(const PdfDict& descriptor, PdfObjectStore& store);
std::shared_ptr<const TrueTypeProgram> loadTrueTypeProgram(const PdfDict& descriptor,
                                                           PdfObjectStore& store);
std::shared_ptr<const CffProgram> loadCffProgram(const PdfDict& descriptor, PdfObjectStore& store);

} // namespace kestrany

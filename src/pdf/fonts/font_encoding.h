#pragma once

// Glyph names: the three simple-font base encodings, glyph names to text, and
// the advance widths of the standard fonts that PDF files may use without
// /Widths.

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace kestrany {

// 256 glyph names by character code; an empty name is no glyph.
using BaseEncoding = std::array<QString, 256>;

enum class BaseEncodingName { standard, winAnsi, macRoman };

// StandardEncoding, WinAnsiEncoding or MacRomanEncoding.
const BaseEncoding& baseEncodingTable(BaseEncodingName name);
// A PDF encoding name to its table: PDFDocEncoding takes WinAnsiEncoding,
// any other or no name StandardEncoding.
BaseEncodingName baseEncodingNamed(const QString& name);

// The text a glyph name stands for, empty when no rule gives one: the known
// names, ligature names joined by "_", names with a ".suffix", "uniXXXX..."
// and "uXXXX[XX]".
QString glyphNameToUnicode(QStringView name);

// The advance widths of one standard font, thousandths of an em: either one
// width for every glyph (Courier) or a table by glyph name.
struct StandardFontWidths {
    std::optional<double> fixedWidth;
    const QHash<QString, double>* widths = nullptr;
    friend bool operator==(const StandardFontWidths&, const StandardFontWidths&) = default;
};

// By the base font name without its subset prefix, compared exactly.
std::optional<StandardFontWidths> standardWidthsFor(const QString& baseFontName);
// The fixed width; the name's width; the width of its unaccented base letter;
// else none. No name gives none except with a fixed width.
std::optional<double> widthForGlyphName(const StandardFontWidths& table, const QString& glyphName);
// "Agrave" to "A": the accented Latin letters whose width the standard tables
// take from their base letter. Empty for any other name.
QString accentedBaseLetter(const QString& glyphName);

// "ABCDEF+Arial" to "Arial": the name trimmed, and a prefix of six capital
// letters A to Z and "+" removed.
QString stripSubsetPrefix(const QString& name);

} // namespace kestrany

/*
 * Leads from character codes to glyph names, and from glyph names to text or to standard advance
 * widths, using static tables. The tables are built on first use and only read afterwards, so the
 * references and pointers handed out stay valid until the program's static objects are destroyed.
 * StandardFontWidths depends on that, as it carries a plain pointer to its table. For widths,
 * standardWidthsFor first picks the table by font name, and widthForGlyphName then searches it,
 * falling back to the unaccented letter.
 */
#include "pdf/fonts/font_encoding.h"

#include "pdf/fonts/font_tables_data.h"

#include <QStringList>

namespace kestrany {

namespace {

// The parameter is really a pointer, so the caller must supply 256 entries. A null entry becomes a
// null QString, which tests as empty.
BaseEncoding tableFrom(const char* const names[256]) {
    BaseEncoding table;
    for (int code = 0; code < 256; ++code)
        table[size_t(code)] = QString::fromLatin1(names[code]);
    return table;
}

// The static local is initialised once, even when several threads arrive together, and needs no
// lock for the reads that follow.
const QHash<QString, QString>& glyphUnicodeTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> map;
        for (const font_tables::GlyphUnicode& entry : font_tables::kGlyphUnicode) {
            // fromUcs4 wants a pointer to char32_t, hence the local copy. A value above 0xFFFF
            // becomes a surrogate pair, so the text may hold two UTF-16 units.
            char32_t value = entry.value;
            map.insert(QString::fromLatin1(entry.name), QString::fromUcs4(&value, 1));
        }
        return map;
    }();
    return table;
}

// The count must match the array behind the bare pointer, since nothing here can check it.
QHash<QString, double> widthTable(const font_tables::GlyphWidth* entries, int count) {
    QHash<QString, double> map;
    map.reserve(count);
    for (int i = 0; i < count; ++i)
        map.insert(QString::fromLatin1(entries[i].name), entries[i].width);
    return map;
}

// Both letter cases are accepted, and -1 marks any other character, so callers must test for a
// negative result before using the digit.
int hexDigit(QChar c) {
    char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// "uni" followed by groups of four hexadecimal digits, as UTF-16 units.
std::optional<QString> uniName(QStringView name) {
    // The shortest valid name is 3 + 4 = 7 characters. "uni00410042" has 8 digits, two groups, and
    // gives "AB", while "uni004" is refused.
    if (!name.startsWith(u"uni") || name.size() < 7 || (name.size() - 3) % 4 != 0)
        return std::nullopt;
    QString text;
    for (qsizetype i = 3; i < name.size(); i += 4) {
        int unit = 0;
        for (qsizetype k = 0; k < 4; ++k) {
            int digit = hexDigit(name[i + k]);
            if (digit < 0)
                return std::nullopt;
            unit = unit * 16 + digit;
        }
        // Four digits reach at most 0xFFFF, so the cast loses nothing. Units are appended as they
        // stand, which lets two groups form a surrogate pair: "uniD83DDE00" gives the single code
        // point U+1F600.
        text.append(QChar(char16_t(unit)));
    }
    return text;
}

// "u" followed by four to six hexadecimal digits, one code point.
std::optional<QString> uName(QStringView name) {
    // The size includes the "u", so 5 to 7 characters mean 4 to 6 digits. Ordinary names that
    // begin with "u" drop out at their first character that is not a hexadecimal digit.
    if (!name.startsWith(u'u') || name.size() < 5 || name.size() > 7)
        return std::nullopt;
    char32_t value = 0;
    for (qsizetype i = 1; i < name.size(); ++i) {
        int digit = hexDigit(name[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + char32_t(digit);
    }
    // Six digits can reach 0xFFFFFF, beyond the last Unicode code point, so the range needs its
    // own test.
    if (value > 0x10FFFF)
        return std::nullopt;
    return QString::fromUcs4(&value, 1);
}

// The rows are written by base letter for easy reading and inverted here, so that a lookup goes
// from the accented name to its base.
const QHash<QString, QString>& accentedBaseLetters() {
    static const QHash<QString, QString> table = [] {
        // Base letter, then the accented names that take its width.
        static const char* const groups[][10] = {
            {"A", "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "Amacron",
             "Abreve", "Aogonek"},
            {"C", "Ccedilla", "Cacute", "Ccaron"},
            {"D", "Dcaron", "Dcroat"},
            {"E", "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Emacron", "Ecaron", "Edotaccent",
             "Eogonek"},
            {"G", "Gbreve", "Gcommaaccent"},
            {"I", "Igrave", "Iacute", "Icircumflex", "Idieresis", "Imacron", "Iogonek",
             "Idotaccent"},
            {"N", "Ntilde", "Nacute", "Ncaron", "Ncommaaccent"},
            {"O", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "Omacron",
             "Ohungarumlaut"},
            {"R", "Racute", "Rcaron", "Rcommaaccent"},
            {"S", "Sacute", "Scaron", "Scedilla", "Scommaaccent"},
            {"T", "Tcaron", "Tcommaaccent"},
            {"U", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Umacron", "Uring",
             "Uhungarumlaut", "Uogonek"},
            {"Y", "Yacute", "Ydieresis"},
            {"Z", "Zacute", "Zdotaccent", "Zcaron"},
            {"L", "Lacute", "Lcaron", "Lcommaaccent"},
            {"K", "Kcommaaccent"},
            {"a", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "amacron",
             "abreve", "aogonek"},
            {"c", "ccedilla", "cacute", "ccaron"},
            {"d", "dcaron", "dcroat"},
            {"e", "egrave", "eacute", "ecircumflex", "edieresis", "emacron", "ecaron", "edotaccent",
             "eogonek"},
            {"g", "gbreve", "gcommaaccent"},
            {"i", "igrave", "iacute", "icircumflex", "idieresis", "imacron", "iogonek"},
            {"n", "ntilde", "nacute", "ncaron", "ncommaaccent"},
            {"o", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "omacron",
             "ohungarumlaut"},
            {"r", "racute", "rcaron", "rcommaaccent"},
            {"s", "sacute", "scaron", "scedilla", "scommaaccent"},
            {"t", "tcaron", "tcommaaccent"},
            {"u", "ugrave", "uacute", "ucircumflex", "udieresis", "umacron", "uring",
             "uhungarumlaut", "uogonek"},
            {"y", "yacute", "ydieresis"},
            {"z", "zacute", "zdotaccent", "zcaron"},
            {"l", "lacute", "lcaron", "lcommaaccent"},
            {"k", "kcommaaccent"},
        };
        QHash<QString, QString> map;
        for (const auto& group : groups) {
            QString base = QString::fromLatin1(group[0]);
            // Short rows are filled with null pointers, which end the loop. The rows for "A" and
            // "a" use all 10 places and have no null, so the bound is needed as well; a longer row
            // means raising the array size and this bound together.
            for (int i = 1; i < 10 && group[i]; ++i)
                map.insert(QString::fromLatin1(group[i]), base);
        }
        return map;
    }();
    return table;
}

} // namespace

const BaseEncoding& baseEncodingTable(BaseEncodingName name) {
    // All three tables are built at the first call, whichever one is asked for.
    static const BaseEncoding standard = tableFrom(font_tables::kStandardEncoding);
    static const BaseEncoding winAnsi = tableFrom(font_tables::kWinAnsiEncoding);
    static const BaseEncoding macRoman = tableFrom(font_tables::kMacRomanEncoding);
    switch (name) {
    case BaseEncodingName::winAnsi:
        return winAnsi;
    case BaseEncodingName::macRoman:
        return macRoman;
    case BaseEncodingName::standard:
        break;
    }
    return standard;
}

BaseEncodingName baseEncodingNamed(const QString& name) {
    // The comparison is exact and case-sensitive, so a name in another case ends at the standard
    // encoding.
    if (name == u"WinAnsiEncoding" || name == u"PDFDocEncoding")
        return BaseEncodingName::winAnsi;
    if (name == u"MacRomanEncoding")
        return BaseEncodingName::macRoman;
    return BaseEncodingName::standard;
}

QString glyphNameToUnicode(QStringView name) {
    if (name.isEmpty())
        return {};
    const QHash<QString, QString>& table = glyphUnicodeTable();
    // The whole name is looked up before it is taken apart, so a listed name takes its table value
    // even if a later rule would also match it.
    if (auto it = table.constFind(name.toString()); it != table.constEnd())
        return *it;
    // Splitting comes before suffix removal, so each part can lose its own suffix: "f_i.alt"
    // becomes "f" and "i.alt", and the latter is then read as "i". Parts without a known text add
    // nothing. The recursion ends because no part contains "_" any more.
    if (name.contains(u'_')) {
        QString text;
        for (QStringView part : name.split(u'_'))
            text += glyphNameToUnicode(part);
        return text;
    }
    // The cut is at the first dot, and the rest goes through every rule again, so "uni0041.alt"
    // gives "A". A dot in front, as in ".notdef", is left alone because nothing would remain
    // before it.
    if (qsizetype dot = name.indexOf(u'.'); dot > 0)
        return glyphNameToUnicode(name.left(dot));
    if (std::optional<QString> text = uniName(name))
        return *text;
    if (std::optional<QString> text = uName(name))
        return *text;
    return {};
}

QString stripSubsetPrefix(const QString& name) {
    QString trimmed = name.trimmed();
    // Trimming has to come first, as the tag is found by position. More than 7 characters are
    // required so that a name remains: "ABCDEF+" is returned whole, and so is "AbCDEF+Arial"
    // because of its small letter.
    if (trimmed.size() > 7 && trimmed[6] == u'+') {
        bool tag = true;
        for (int i = 0; i < 6; ++i)
            tag = tag && trimmed[i] >= u'A' && trimmed[i] <= u'Z';
        if (tag)
            return trimmed.mid(7);
    }
    return trimmed;
}

std::optional<StandardFontWidths> standardWidthsFor(const QString& baseFontName) {
    using namespace font_tables;
    static const QHash<QString, double> helvetica =
        widthTable(kHelveticaWidths, kHelveticaWidthCount);
    static const QHash<QString, double> helveticaBold =
        widthTable(kHelveticaBoldWidths, kHelveticaBoldWidthCount);
    static const QHash<QString, double> timesRoman =
        widthTable(kTimesRomanWidths, kTimesRomanWidthCount);
    static const QHash<QString, double> timesBold =
        widthTable(kTimesBoldWidths, kTimesBoldWidthCount);
    static const QHash<QString, double> timesItalic =
        widthTable(kTimesItalicWidths, kTimesItalicWidthCount);
    static const QHash<QString, double> timesBoldItalic =
        widthTable(kTimesBoldItalicWidths, kTimesBoldItalicWidthCount);
    // The map holds addresses of the static tables above. A null address is a meaningful entry:
    // the font is known, but has one fixed width instead of a table.
    static const QHash<QString, const QHash<QString, double>*> byName = [] {
        QHash<QString, const QHash<QString, double>*> map;
        auto add = [&map](const QHash<QString, double>* table, const QStringList& names) {
            for (const QString& name : names)
                map.insert(name, table);
        };
        // Slanted names share the upright table here and in the bold group, whereas the Times
        // italics have tables of their own.
        add(&helvetica, {QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Oblique"),
                         QStringLiteral("Arial"), QStringLiteral("Arial-Italic"),
                         QStringLiteral("ArialMT"), QStringLiteral("Arial-ItalicMT")});
        add(&helveticaBold,
            {QStringLiteral("Helvetica-Bold"), QStringLiteral("Helvetica-BoldOblique"),
             QStringLiteral("Arial-Bold"), QStringLiteral("Arial-BoldItalic"),
             QStringLiteral("Arial-BoldMT"), QStringLiteral("Arial-BoldItalicMT")});
        add(&timesRoman, {QStringLiteral("Times-Roman"), QStringLiteral("TimesNewRoman"),
                          QStringLiteral("TimesNewRomanPSMT")});
        add(&timesBold, {QStringLiteral("Times-Bold"), QStringLiteral("TimesNewRoman-Bold"),
                         QStringLiteral("TimesNewRomanPS-BoldMT")});
        add(&timesItalic, {QStringLiteral("Times-Italic"), QStringLiteral("TimesNewRoman-Italic"),
                           QStringLiteral("TimesNewRomanPS-ItalicMT")});
        add(&timesBoldItalic,
            {QStringLiteral("Times-BoldItalic"), QStringLiteral("TimesNewRoman-BoldItalic"),
             QStringLiteral("TimesNewRomanPS-BoldItalicMT")});
        add(nullptr,
            {QStringLiteral("Courier"), QStringLiteral("Courier-Bold"),
             QStringLiteral("Courier-Oblique"), QStringLiteral("Courier-BoldOblique"),
             QStringLiteral("CourierNew"), QStringLiteral("CourierNewPSMT"),
             QStringLiteral("CourierNewPS-BoldMT"), QStringLiteral("CourierNewPS-ItalicMT"),
             QStringLiteral("CourierNewPS-BoldItalicMT")});
        return map;
    }();
    auto it = byName.constFind(stripSubsetPrefix(baseFontName));
    // An unlisted name gives no widths at all, which differs from a listed name with a null table.
    // "ABCDEF+ArialMT" is found once its prefix is gone; "arialmt" is not.
    if (it == byName.constEnd())
        return std::nullopt;
    // This must come before the return below, which would otherwise hand out neither a fixed width
    // nor a table.
    if (*it == nullptr)
        return StandardFontWidths{600.0, nullptr};
    return StandardFontWidths{std::nullopt, *it};
}

QString accentedBaseLetter(const QString& glyphName) {
    // value() gives an empty string for a name that is not in the map, plain letters included, and
    // widthForGlyphName takes that as having no base.
    return accentedBaseLetters().value(glyphName);
}

std::optional<double> widthForGlyphName(const StandardFontWidths& table, const QString& glyphName) {
    // Tested before the name, so a fixed-width font answers 600 even for an empty or unknown glyph
    // name.
    if (table.fixedWidth)
        return table.fixedWidth;
    if (glyphName.isEmpty() || !table.widths)
        return std::nullopt;
    if (auto it = table.widths->constFind(glyphName); it != table.widths->constEnd())
        return *it;
    // Reached only when the glyph has no width of its own: if "Abreve" is not in the table, the
    // width of "A" is used. A name without a base letter, or with one the table lacks, gives none.
    QString base = accentedBaseLetter(glyphName);
    if (!base.isEmpty()) {
        if (auto it = table.widths->constFind(base); it != table.widths->constEnd())
            return *it;
    }
    return std::nullopt;
}

} // namespace kestrany

// Base encodings, glyph names to text, the standard fonts' widths and the
// subset prefix.

#include "pdf/fonts/font_encoding.h"

#include <gtest/gtest.h>

using namespace kestrany;

// Pins codes where the three encodings part: 39 and 96 are curly quotes in the standard table but
// straight quote and grave in the other two, and AE sits at 225 in one and 174 in another.
TEST(BaseEncodings, TheTablesDifferWhereThePdfStandardSays) {
    const BaseEncoding& standard = baseEncodingTable(BaseEncodingName::standard);
    const BaseEncoding& win = baseEncodingTable(BaseEncodingName::winAnsi);
    const BaseEncoding& mac = baseEncodingTable(BaseEncodingName::macRoman);
    EXPECT_EQ(standard[39], QStringLiteral("quoteright"));
    EXPECT_EQ(standard[96], QStringLiteral("quoteleft"));
    EXPECT_EQ(standard[65], QStringLiteral("A"));
    EXPECT_EQ(standard[225], QStringLiteral("AE"));
    EXPECT_TRUE(standard[128].isEmpty());
    // The count guards the codes not named above: a name added to or dropped from the standard
    // table changes 149.
    int named = 0;
    for (const QString& name : standard)
        named += !name.isEmpty();
    EXPECT_EQ(named, 149);

    EXPECT_EQ(win[39], QStringLiteral("quotesingle"));
    EXPECT_EQ(win[96], QStringLiteral("grave"));
    EXPECT_EQ(win[128], QStringLiteral("Euro"));
    EXPECT_EQ(win[160], QStringLiteral("space"));
    EXPECT_EQ(win[173], QStringLiteral("hyphen"));
    EXPECT_EQ(win[233], QStringLiteral("eacute"));
    // These codes have no character in WinAnsi, and the table leaves them empty instead of filling
    // them with a bullet or a space. By contrast, 160 and 173 repeat the names space and hyphen.
    for (int code : {127, 129, 141, 143, 144, 157})
        EXPECT_TRUE(win[size_t(code)].isEmpty()) << code;

    EXPECT_EQ(mac[39], QStringLiteral("quotesingle"));
    EXPECT_EQ(mac[96], QStringLiteral("grave"));
    const std::pair<int, const char*> macCodes[] = {
        {128, "Adieresis"}, {129, "Aring"},      {160, "dagger"},      {161, "degree"},
        {165, "bullet"},    {167, "germandbls"}, {173, "notequal"},    {174, "AE"},
        {175, "Oslash"},    {176, "infinity"},   {178, "lessequal"},   {179, "greaterequal"},
        {180, "yen"},       {181, "mu"},         {182, "partialdiff"}, {183, "summation"},
        {240, "apple"},     {255, "caron"}};
    for (const auto& [code, name] : macCodes)
        EXPECT_EQ(mac[size_t(code)], QLatin1StringView(name)) << code;
}

// PDFDocEncoding shares the WinAnsi table. MacExpertEncoding and a missing name both end at the
// standard encoding, so a caller gets a usable table for either.
TEST(BaseEncodings, ByName) {
    EXPECT_EQ(baseEncodingNamed(QStringLiteral("WinAnsiEncoding")), BaseEncodingName::winAnsi);
    EXPECT_EQ(baseEncodingNamed(QStringLiteral("PDFDocEncoding")), BaseEncodingName::winAnsi);
    EXPECT_EQ(baseEncodingNamed(QStringLiteral("MacRomanEncoding")), BaseEncodingName::macRoman);
    EXPECT_EQ(baseEncodingNamed(QStringLiteral("MacExpertEncoding")), BaseEncodingName::standard);
    EXPECT_EQ(baseEncodingNamed(QString()), BaseEncodingName::standard);
}

TEST(GlyphNames, ToUnicode) {
    // The cases follow the glyph naming rules: a suffix from the dot on is dropped, parts joined
    // by underscores are converted one by one, and "uni" takes groups of four hex digits. In
    // uniD83DDE00 the two groups are a surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A
    // non-hex digit or a value above 0x10FFFF gives no text at all.
    struct Case {
        const char* name;
        QString expected;
    } cases[] = {
        {"A", QStringLiteral("A")},
        {"fi", QString(QChar(0xFB01))},
        {"f_i", QStringLiteral("fi")},
        {"A.sc", QStringLiteral("A")},
        {"uni0041.alt", QStringLiteral("A")},
        {"uni00410042", QStringLiteral("AB")},
        {"uni004G", QString()},
        {"u1F600", QString::fromUcs4(U"\U0001F600", 1)},
        {"uniD83DDE00", QString::fromUcs4(U"\U0001F600", 1)},
        {"u0041", QStringLiteral("A")},
        {"u110000", QString()},
        {".notdef", QString()},
        {"", QString()},
        {"Omega", QString(QChar(0x2126))},
        {"Delta", QString(QChar(0x2206))},
        {"mu", QString(QChar(0xB5))},
        {"apple", QString(QChar(0xF8FF))},
        {"quoteright", QString(QChar(0x2019))},
        {"Amacron", QString()}, // in the glyph list, but not among the known names
        {"unknown", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glyphNameToUnicode(QString::fromLatin1(c.name)), c.expected) << c.name;
}

TEST(StandardWidths, NamesAndTables) {
    // Widths are in thousandths of the em. The Courier faces answer 600 for whatever name they
    // get, even an empty one, while the proportional faces answer nothing for a name they can't
    // trace to a known glyph.
    struct Case {
        const char* font;
        const char* glyph;
        std::optional<double> width;
    } cases[] = {
        {"Helvetica", "space", 278},
        {"Helvetica", "at", 1015},
        {"Helvetica", "A", 667},
        {"Helvetica", "a", 556},
        {"Helvetica", "bar", 260},
        {"Arial-ItalicMT", "at", 1015},
        {"Helvetica-Bold", "at", 975},
        {"Helvetica-BoldOblique", "b", 611},
        {"Times-Roman", "space", 250},
        {"TimesNewRomanPSMT", "at", 921},
        {"Times-Roman", "a", 444},
        {"Times-Bold", "at", 930},
        {"Times-Italic", "at", 920},
        {"Times-Italic", "ellipsis", 889},
        {"Times-BoldItalic", "at", 832},
        {"Courier-BoldOblique", "anything", 600},
        {"CourierNewPS-BoldItalicMT", "", 600},
        {"ABCDEF+TimesNewRomanPSMT", "a", 444},
        {"Helvetica", "Amacron", 667}, // not in the table: its base letter's width
        {"Helvetica", "", std::nullopt},
        {"Helvetica", "nosuchglyph", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<StandardFontWidths> table = standardWidthsFor(QString::fromLatin1(c.font));
        // Stops here if the font is unknown, because the next line dereferences the table.
        ASSERT_TRUE(table) << c.font;
        EXPECT_EQ(widthForGlyphName(*table, QString::fromLatin1(c.glyph)), c.width)
            << c.font << " " << c.glyph;
    }
    // Names must match exactly, case included, so "helvetica" and the bare "Times" find nothing. A
    // prefix in small letters is not a subset prefix and stays part of the name.
    for (const char* none : {"abcdef+TimesNewRomanPSMT", "Helvetica-Narrow", "Symbol",
                             "ZapfDingbats", "helvetica", "Times"})
        EXPECT_FALSE(standardWidthsFor(QString::fromLatin1(none))) << none;
}

TEST(StandardWidths, EveryStandardEncodingNameHasAWidth) {
    const BaseEncoding& standard = baseEncodingTable(BaseEncodingName::standard);
    // The Courier faces are left out, since they have one width for any name.
    for (const char* font : {"Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Bold",
                             "Times-Italic", "Times-BoldItalic"}) {
        StandardFontWidths table = *standardWidthsFor(QString::fromLatin1(font));
        for (const QString& name : standard) {
            // Codes without a glyph have an empty name, for which a proportional face has no
            // width.
            if (!name.isEmpty()) {
                EXPECT_TRUE(widthForGlyphName(table, name)) << font << " " << name.toStdString();
            }
        }
    }
}

// The prefix goes when exactly six capitals stand before the plus and something follows it. A
// digit, small letters, a seventh letter or an empty rest leave the name whole, and blanks around
// the name are trimmed.
TEST(SubsetPrefix, SixCapitalsAndAPlus) {
    EXPECT_EQ(stripSubsetPrefix(QStringLiteral("ABCDEF+Arial")), QStringLiteral("Arial"));
    EXPECT_EQ(stripSubsetPrefix(QStringLiteral("  ABCDEF+Arial ")), QStringLiteral("Arial"));
    EXPECT_EQ(stripSubsetPrefix(QStringLiteral("ABCDE1+Arial")), QStringLiteral("ABCDE1+Arial"));
    EXPECT_EQ(stripSubsetPrefix(QStringLiteral("abcdef+Arial")), QStringLiteral("abcdef+Arial"));
    EXPECT_EQ(stripSubsetPrefix(QStringLiteral("ABCDEF+")), QStringLiteral("ABCDEF+"));
    EXPECT_EQ(stripSubsetPrefix(QStringLiteral("ABCDEFG+X")), QStringLiteral("ABCDEFG+X"));
}

#include "ui/l10n/compact_number.h"

#include <span>

namespace kestrany {

namespace {

// One CLDR short pattern: a rounded value with at least `digits` integer digits
// (and fewer than the next pattern's) is divided by 10^`divisorExponent` and
// followed by `suffix`.
struct CompactPattern {
    int digits;
    int divisorExponent;
    const char16_t* suffix;
};

struct CompactStyle {
    QChar decimalSeparator;
    std::span<const CompactPattern> patterns; // ascending; below the first: plain digits
};

// U+00A0 is CLDR's no-break space between the number and its unit.
constexpr CompactPattern kEnglish[] = {{4, 3, u"K"}, {7, 6, u"M"}, {10, 9, u"B"}, {13, 12, u"T"}};
constexpr CompactPattern kGerman[] = {
    {7, 6, u"\u00A0Mio."}, {10, 9, u"\u00A0Mrd."}, {13, 12, u"\u00A0Bio."}};
// Spanish keeps millions up to "1234 M" before "mil M" (thousand millions).
constexpr CompactPattern kSpanish[] = {
    {4, 3, u"\u00A0mil"}, {7, 6, u"\u00A0M"}, {11, 9, u"\u00A0mil\u00A0M"}, {13, 12, u"\u00A0B"}};
constexpr CompactPattern kFrench[] = {
    {4, 3, u"\u00A0k"}, {7, 6, u"\u00A0M"}, {10, 9, u"\u00A0Md"}, {13, 12, u"\u00A0Bn"}};
// Japanese and Chinese group by ten-thousands: 万, then 億/亿, then 兆/万亿.
constexpr CompactPattern kJapanese[] = {{5, 4, u"\u4E07"}, {9, 8, u"\u5104"}, {13, 12, u"\u5146"}};
constexpr CompactPattern kChinese[] = {
    {5, 4, u"\u4E07"}, {9, 8, u"\u4EBF"}, {13, 12, u"\u4E07\u4EBF"}};
// CLDR's "pt" is Brazilian; the catalogue passes its own locale name "pt".
constexpr CompactPattern kPortuguese[] = {
    {4, 3, u"\u00A0mil"}, {7, 6, u"\u00A0mi"}, {10, 9, u"\u00A0bi"}, {13, 12, u"\u00A0tri"}};

CompactStyle styleOf(QStringView localeName) {
    if (localeName == u"de")
        return {u',', kGerman};
    if (localeName == u"es")
        return {u',', kSpanish};
    if (localeName == u"fr")
        return {u',', kFrench};
    if (localeName == u"ja")
        return {u'.', kJapanese};
    if (localeName == u"pt")
        return {u',', kPortuguese};
    if (localeName == u"zh")
        return {u'.', kChinese};
    return {u'.', kEnglish};
}

constexpr int kSignificantDigits = 3;

int digitCount(quint64 n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

quint64 powerOfTen(int exponent) {
    quint64 p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// `n` rounded half up to three significant digits, exactly.
quint64 roundToSignificant(quint64 n) {
    const int digits = digitCount(n);
    if (digits <= kSignificantDigits)
        return n;
    const quint64 unit = powerOfTen(digits - kSignificantDigits);
    const quint64 remainder = n % unit;
    quint64 rounded = n - remainder;
    if (remainder >= unit - remainder)
        rounded += unit; // remainder >= unit / 2
    return rounded;
}

} // namespace

QString formatCompactNumber(qint64 value, QStringView localeName) {
    const CompactStyle style = styleOf(localeName);
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    const QString sign = negative ? QStringLiteral("-") : QString();

    const quint64 rounded = roundToSignificant(magnitude);
    const int digits = digitCount(rounded);
    const CompactPattern* pattern = nullptr;
    for (const CompactPattern& p : style.patterns)
        if (p.digits <= digits)
            pattern = &p;
    // Below the first abbreviated magnitude the count is written exactly.
    if (pattern == nullptr)
        return sign + QString::number(magnitude);

    const quint64 divisor = powerOfTen(pattern->divisorExponent);
    QString text = QString::number(rounded / divisor);
    QString fraction =
        QString::number(rounded % divisor).rightJustified(pattern->divisorExponent, u'0');
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += style.decimalSeparator + fraction;
    return sign + text + QString::fromUtf16(pattern->suffix);
}

} // namespace kestrany

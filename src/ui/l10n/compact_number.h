#pragma once

// Short compact decimal numbers ("1.23K", "1,2 mil", "1.2万") for the few counts
// that the catalogue marks as compact. The patterns are CLDR's short decimal
// formats of the seven catalogue languages; QLocale has no compact notation.

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace kestrany {

// `value` rounded to at most three significant digits and shortened with the
// pattern of `localeName` ("de", "en", ...; any other name formats as English).
// Below the first abbreviated magnitude of the language (1000 in English,
// 10000 in Japanese, a million in German) the plain digits are written. No
// grouping separators; the decimal separator is the language's own.
QString formatCompactNumber(qint64 value, QStringView localeName);

} // namespace kestrany

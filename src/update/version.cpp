/*
 * Turns dotted version strings into three integers and compares two of them, with a string that
 * does not parse counting as not newer.
 */
#include "update/version.h"

#include <QStringList>
#include <algorithm>

namespace kestrany {

std::optional<std::array<int, 3>> parseVersion(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    // split keeps empty parts, so "1..2" passes this count and is refused below for its empty
    // middle part.
    if (parts.size() < 3)
        return std::nullopt;
    std::array<int, 3> numbers{};
    for (int i = 0; i < 3; ++i) {
        // Digits only: toInt alone would also take "+1" or " 1".
        const QString& part = parts[i];
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](QChar c) {
                return c.isDigit() && c.unicode() < 128;
            }))
            return std::nullopt;
        bool ok = false;
        numbers[size_t(i)] = part.toInt(&ok);
        // A part can be all digits and still overflow int, such as "99999999999".
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

bool isNewerVersion(const QString& candidate, const QString& current) {
    const std::optional<std::array<int, 3>> theirs = parseVersion(candidate);
    const std::optional<std::array<int, 3>> ours = parseVersion(current);
    if (!theirs || !ours)
        return false;
    return *theirs > *ours; // lexicographic over the three numbers
}

} // namespace kestrany

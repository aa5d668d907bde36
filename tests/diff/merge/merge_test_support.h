#pragma once

// Helpers of the merge tests: line lists from literals and readable failure
// output for Qt strings.

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kestrany::testing {

inline QStringList lines(std::initializer_list<const char*> texts) {
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

} // namespace kestrany::testing

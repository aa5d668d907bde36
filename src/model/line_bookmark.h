#pragma once

// One bookmark of a file: a 1-based line number on that side and its label (the
// text the line had when it was bookmarked, or a name the user gave it).

#include <QList>
#include <QString>

namespace kestrany {

struct LineBookmark {
    int line = 0;
    QString label;
    friend bool operator==(const LineBookmark&, const LineBookmark&) = default;
};

using LineBookmarks = QList<LineBookmark>;

} // namespace kestrany

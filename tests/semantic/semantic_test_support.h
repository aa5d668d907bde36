#pragma once

// Small trees and a readable row form for the semantic diff's tests.

#include "diff/diff_types.h"
#include "diff/usir/usir_node.h"

#include <QStringList>

namespace kestrany::testing {

// A top-level declaration over 0-based lines [start, end] whose structure is
// its name and `body`.
inline UsirNode decl(const char* kind, const char* name, int start, int end, const char* body = "",
                     QStringList rules = {}) {
    std::optional<QVariantMap> attributes;
    if (!rules.isEmpty())
        attributes = QVariantMap{{QStringLiteral("normRules"), rules}};
    return UsirNode(QString::fromUtf8(kind), start, end, std::nullopt,
                    {UsirNode(QStringLiteral("usir.name"), start, start, QString::fromUtf8(name)),
                     UsirNode(QStringLiteral("usir.expr"), start, end, QString::fromUtf8(body))},
                    attributes);
}

inline UsirNode fileOf(int lineCount, std::vector<UsirNode> declarations) {
    return UsirNode(QStringLiteral("usir.file"), 0, lineCount > 0 ? lineCount - 1 : 0, std::nullopt,
                    std::move(declarations));
}

// One row: "[status name kind]" for a header, else "status L/R" with "-" for a
// missing side; "#g" the group and "*" its start; "^id" a moved-block id.
inline QString rowText(const DiffLine& row) {
    QString text;
    if (row.isHeader) {
        text = u'[' + memberName(row.status) + u' ' +
               row.declarationName.value_or(QStringLiteral("?")) + u' ' +
               (row.entityKind ? shortLabel(*row.entityKind) : QStringLiteral("?"));
        if (row.normalisationLabels)
            text += u' ' + row.normalisationLabels->join(u',');
        if (row.counterpartLeftLine)
            text += QStringLiteral(" <%1").arg(*row.counterpartLeftLine);
        if (row.counterpartRightLine)
            text += QStringLiteral(" >%1").arg(*row.counterpartRightLine);
        text += u']';
    } else {
        text = memberName(row.status) + u' ' +
               (row.leftLine ? QString::number(*row.leftLine) : QStringLiteral("-")) + u'/' +
               (row.rightLine ? QString::number(*row.rightLine) : QStringLiteral("-"));
    }
    if (row.groupId)
        text += QStringLiteral(" #%1").arg(*row.groupId) +
                (row.isGroupStart ? QStringLiteral("*") : QString());
    if (row.movedBlockId)
        text += QStringLiteral(" ^%1").arg(*row.movedBlockId);
    return text;
}

inline QStringList rowTexts(const DiffRows& rows) {
    QStringList out;
    for (const DiffLine& row : rows)
        out.append(rowText(row));
    return out;
}

inline QStringList lines(const char* text) {
    return QString::fromUtf8(text).split(u'\n');
}

} // namespace kestrany::testing

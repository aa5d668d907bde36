#pragma once

// Lines are compared in a normalised form decided by DiffOptions; the
// algorithms then see only integer ids.

#include "diff/diff_types.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kestrany {

// NUL "__IGNORED__" NUL: every line any ignore pattern matches normalises to this.
const QString& ignoredLineMarker();

QString normalizeLineForCompare(const QString& line, const DiffOptions& options);

// Compiled once per pattern text and thread; an invalid piece is logged as a
// warning once and skipped.
QList<QRegularExpression> compileIgnorePatterns(const QString& patterns);

// The table maps normalised text to id; shared by the left and the right list of one diff.
using InternTable = QHash<QString, uint32_t>;
LineIds internLines(const QStringList& lines, const DiffOptions& options, InternTable& table);

} // namespace kestrany

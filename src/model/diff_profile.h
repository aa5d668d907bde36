#pragma once

// A named, saved set of comparison options (an ignore profile) and its
// preference form.

#include "diff/diff_types.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace kestrany {

struct DiffProfile {
    QString id; // decimal microseconds since the epoch at creation or import
    QString name;
    bool ignoreCase = false;
    bool ignoreLineEndings = false;
    bool ignoreTrailingWhitespace = false;
    bool ignoreAllWhitespace = false;
    DiffAlgorithm diffAlgorithm = DiffAlgorithm::histogram;
    bool detectMoves = true;
    QString ignorePatterns; // one regular expression a line
    friend bool operator==(const DiffProfile&, const DiffProfile&) = default;
};

// Every key is optional and takes its default when absent; an unknown algorithm
// name reads as histogram. A present value of the wrong JSON type fails the read
// (nothing, with the reason in *error).
std::optional<DiffProfile> profileFromJson(const QJsonObject& object, QString* error = nullptr);

// Compact JSON of the list, each object with its nine keys in field order: the
// "diffProfiles" preference.
QString profilesToJsonText(const QList<DiffProfile>& profiles);

// The "diffProfiles" preference read back. Fails (nothing, reason in *error) when
// the text is not JSON, not a list, or any element is not a readable profile.
std::optional<QList<DiffProfile>> profilesFromJsonText(const QString& text,
                                                       QString* error = nullptr);

} // namespace kestrany

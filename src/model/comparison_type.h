#pragma once

#include <QString>

namespace kestrany {

// The kind of a comparison tab; it selects the tab's page.
enum class ComparisonType { directory, file, threeWay, git, excel, archive };

// "directory", "file", ...: the form JSON and the preferences hold.
QString memberName(ComparisonType type);
// The member of that name; file for any other text.
ComparisonType comparisonTypeFromName(const QString& name);
// "ComparisonType.file"
QString toString(ComparisonType type);

} // namespace kestrany

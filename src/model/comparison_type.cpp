/*
 * Maps comparison types to their stored names and back; the reverse lookup runs memberName over
 * the types, so both directions share one set of spellings.
 */
#include "model/comparison_type.h"

namespace kestrany {

QString memberName(ComparisonType type) {
    switch (type) {
    case ComparisonType::directory:
        return QStringLiteral("directory");
    case ComparisonType::file:
        return QStringLiteral("file");
    case ComparisonType::threeWay:
        return QStringLiteral("threeWay");
    case ComparisonType::git:
        return QStringLiteral("git");
    case ComparisonType::excel:
        return QStringLiteral("excel");
    case ComparisonType::archive:
        return QStringLiteral("archive");
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return QStringLiteral("file");
}

ComparisonType comparisonTypeFromName(const QString& name) {
    // A type left out of this list would be written by name but read back as file.
    for (ComparisonType type :
         {ComparisonType::directory, ComparisonType::file, ComparisonType::threeWay,
          ComparisonType::git, ComparisonType::excel, ComparisonType::archive}) {
        if (memberName(type) == name)
            return type;
    }
    return ComparisonType::file;
}

QString toString(ComparisonType type) {
    return QStringLiteral("ComparisonType.") + memberName(type);
}

} // namespace kestrany

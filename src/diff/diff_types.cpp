/*
 * Spells the diff enums as text and applies partial changes to a set of options. The name switches
 * list every enumerator and have no default, so a compiler that checks enum switches can report
 * one added later. The prefixed text forms are built on the bare names, so a renamed member
 * changes both. Options are copied and then overwritten field by field, which leaves the source
 * object untouched.
 */
#include "diff/diff_types.h"

namespace kestrany {

QString memberName(DiffStatus status) {
    switch (status) {
    case DiffStatus::same:
        return QStringLiteral("same");
    case DiffStatus::added:
        return QStringLiteral("added");
    case DiffStatus::removed:
        return QStringLiteral("removed");
    case DiffStatus::modified:
        return QStringLiteral("modified");
    case DiffStatus::moved:
        return QStringLiteral("moved");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // result is then a null QString.
    return {};
}

QString memberName(DiffAlgorithm algorithm) {
    switch (algorithm) {
    case DiffAlgorithm::myers:
        return QStringLiteral("myers");
    case DiffAlgorithm::patience:
        return QStringLiteral("patience");
    case DiffAlgorithm::histogram:
        return QStringLiteral("histogram");
    case DiffAlgorithm::semantic:
        return QStringLiteral("semantic");
    }
    return {};
}

QString memberName(EntityKind kind) {
    switch (kind) {
    case EntityKind::function:
        return QStringLiteral("function");
    // The trailing underscore exists only because "class" and "enum" are C++ keywords; the text
    // leaves it off.
    case EntityKind::class_:
        return QStringLiteral("class");
    case EntityKind::enum_:
        return QStringLiteral("enum");
    case EntityKind::import:
        return QStringLiteral("import");
    case EntityKind::variable:
        return QStringLiteral("variable");
    case EntityKind::constant:
        return QStringLiteral("constant");
    case EntityKind::typeAlias:
        return QStringLiteral("typeAlias");
    case EntityKind::annotation:
        return QStringLiteral("annotation");
    case EntityKind::other:
        return QStringLiteral("other");
    }
    return {};
}

// A value outside the enumerators yields the bare prefix "DiffStatus.", since memberName adds
// nothing to it.
QString toString(DiffStatus status) {
    return QStringLiteral("DiffStatus.") + memberName(status);
}

QString toString(DiffAlgorithm algorithm) {
    return QStringLiteral("DiffAlgorithm.") + memberName(algorithm);
}

QString toString(EntityKind kind) {
    return QStringLiteral("EntityKind.") + memberName(kind);
}

// Unlike memberName, this falls back to "entity" and not to an empty string, so a header has a
// label for any value.
QString shortLabel(EntityKind kind) {
    switch (kind) {
    case EntityKind::function:
        return QStringLiteral("fn");
    case EntityKind::class_:
        return QStringLiteral("class");
    case EntityKind::enum_:
        return QStringLiteral("enum");
    case EntityKind::import:
        return QStringLiteral("import");
    case EntityKind::variable:
        return QStringLiteral("var");
    case EntityKind::constant:
        return QStringLiteral("const");
    case EntityKind::typeAlias:
        return QStringLiteral("type");
    case EntityKind::annotation:
        return QStringLiteral("decorator");
    case EntityKind::other:
        return QStringLiteral("entity");
    }
    return QStringLiteral("entity");
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
// Initialisation of a function's static is thread-safe.
const DiffOptions& DiffOptions::defaults() {
    static const DiffOptions instance;
    return instance;
}

// Each test asks whether a field was given, not whether it is true: ignoreCase holding false
// switches the option off, while an empty optional leaves it alone. A field added to both structs
// also needs its step here, or changes to it are silently dropped.
DiffOptions DiffOptions::copyWith(const DiffOptionsChanges& changes) const {
    DiffOptions result = *this;
    if (changes.ignoreCase)
        result.ignoreCase = *changes.ignoreCase;
    if (changes.ignoreLineEndings)
        result.ignoreLineEndings = *changes.ignoreLineEndings;
    if (changes.ignoreTrailingWhitespace)
        result.ignoreTrailingWhitespace = *changes.ignoreTrailingWhitespace;
    if (changes.ignoreAllWhitespace)
        result.ignoreAllWhitespace = *changes.ignoreAllWhitespace;
    if (changes.diffAlgorithm)
        result.diffAlgorithm = *changes.diffAlgorithm;
    if (changes.detectMoves)
        result.detectMoves = *changes.detectMoves;
    // The list is replaced as a whole, never merged, so a given empty list removes all anchors.
    if (changes.anchors)
        result.anchors = *changes.anchors;
    if (changes.ignorePatterns)
        result.ignorePatterns = *changes.ignorePatterns;
    // The single dereference takes off the outer optional only, so an inner nullopt is assigned as
    // it is and clears the language.
    if (changes.language)
        result.language = *changes.language;
    if (changes.rightLanguage)
        result.rightLanguage = *changes.rightLanguage;
    if (changes.filterHeadersFooters)
        result.filterHeadersFooters = *changes.filterHeadersFooters;
    return result;
}

} // namespace kestrany

/*
 * Checks the plain value types of a diff: what the shared default options and a fresh row hold,
 * how copyWith merges a set of changes into a copy, and which text each enumerator yields. For the
 * enumerations, toString gives the type-qualified form, memberName the bare one, and shortLabel a
 * separate wording for entity kinds. Each test builds its own values, so none depends on another
 * having run.
 */
#include "diff/diff_types.h"
#include "script_checks.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

TEST(DiffOptions, DefaultsIgnoreNothingAndUseHistogramWithMoves) {
    const DiffOptions& d = DiffOptions::defaults();
    EXPECT_FALSE(d.ignoreCase);
    EXPECT_FALSE(d.ignoreLineEndings);
    EXPECT_FALSE(d.ignoreTrailingWhitespace);
    EXPECT_FALSE(d.ignoreAllWhitespace);
    EXPECT_EQ(d.diffAlgorithm, DiffAlgorithm::histogram);
    EXPECT_TRUE(d.detectMoves);
    EXPECT_TRUE(d.anchors.isEmpty());
    EXPECT_TRUE(d.ignorePatterns.isEmpty());
    EXPECT_FALSE(d.language.has_value());
    EXPECT_FALSE(d.rightLanguage.has_value());
    EXPECT_FALSE(d.filterHeadersFooters);
    // Compares addresses, not values: defaults() must hand out one shared object on repeated
    // calls.
    EXPECT_EQ(&d, &DiffOptions::defaults());
}

TEST(DiffOptions, CopyWithKeepsAbsentFieldsAndClearsLanguagesOnRequest) {
    DiffOptions rust;
    rust.language = QStringLiteral("rust");
    rust.rightLanguage = QStringLiteral("go");
    rust.ignoreCase = true;

    DiffOptionsChanges clearLanguage;
    // An empty optional assigned here is a request to clear, unlike a field left untouched, which
    // keeps the receiver's value.
    clearLanguage.language = std::optional<QString>();
    const DiffOptions cleared = rust.copyWith(clearLanguage);
    EXPECT_FALSE(cleared.language.has_value());
    EXPECT_EQ(cleared.rightLanguage, QStringLiteral("go"));
    EXPECT_TRUE(cleared.ignoreCase);
    EXPECT_EQ(rust.language, QStringLiteral("rust")) << "the receiver is unchanged";

    EXPECT_EQ(rust.copyWith({}), rust);

    DiffOptionsChanges some;
    some.diffAlgorithm = DiffAlgorithm::patience;
    some.anchors = QList<LineAnchor>{{2, 3}};
    // False is also the default, yet it counts as a change here: the receiver holds true, so
    // copyWith must tell an explicit false from an unset field.
    some.ignoreCase = false;
    const DiffOptions changed = rust.copyWith(some);
    EXPECT_EQ(changed.diffAlgorithm, DiffAlgorithm::patience);
    // The extra parentheses keep the comma in {2, 3} from splitting the macro's arguments.
    EXPECT_EQ(changed.anchors, (QList<LineAnchor>{{2, 3}}));
    EXPECT_FALSE(changed.ignoreCase);
    EXPECT_EQ(changed.language, QStringLiteral("rust"));
}

TEST(DiffTypes, EnumerationsPrintAsTypeDotMember) {
    EXPECT_EQ(toString(DiffStatus::same), QStringLiteral("DiffStatus.same"));
    EXPECT_EQ(toString(DiffStatus::moved), QStringLiteral("DiffStatus.moved"));
    EXPECT_EQ(toString(DiffAlgorithm::histogram), QStringLiteral("DiffAlgorithm.histogram"));
    EXPECT_EQ(toString(EntityKind::typeAlias), QStringLiteral("EntityKind.typeAlias"));
    // The enumerators end in an underscore because class and enum are C++ keywords; the printed
    // name drops it.
    EXPECT_EQ(memberName(EntityKind::class_), QStringLiteral("class"));
    EXPECT_EQ(memberName(EntityKind::enum_), QStringLiteral("enum"));
    EXPECT_EQ(memberName(DiffStatus::modified), QStringLiteral("modified"));
    EXPECT_EQ(memberName(DiffAlgorithm::semantic), QStringLiteral("semantic"));
}

TEST(DiffTypes, ShortLabelsOfEntityKinds) {
    const std::pair<EntityKind, const char*> labels[] = {
        {EntityKind::function, "fn"},    {EntityKind::class_, "class"},
        {EntityKind::enum_, "enum"},     {EntityKind::import, "import"},
        {EntityKind::variable, "var"},   {EntityKind::constant, "const"},
        {EntityKind::typeAlias, "type"}, {EntityKind::annotation, "decorator"},
        {EntityKind::other, "entity"},
    };
    for (const auto& [kind, label] : labels)
        EXPECT_EQ(shortLabel(kind), QLatin1String(label)) << label;
}

TEST(DiffTypes, DiffLineDefaultsToNullFieldsAndFalseFlags) {
    DiffLine row;
    row.rightLine = 4;
    row.rightContent = QStringLiteral("x");
    EXPECT_FALSE(row.leftLine.has_value());
    EXPECT_FALSE(row.leftContent.has_value());
    EXPECT_FALSE(row.groupId.has_value());
    EXPECT_FALSE(row.movedBlockId.has_value());
    EXPECT_FALSE(row.isGroupStart);
    EXPECT_FALSE(row.isHeader);
}

} // namespace
} // namespace kestrany

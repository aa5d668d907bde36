/*
 * Pins the language table and the lookups around it: from a path to a language name, from a name
 * to the semantic flag, and from a name to the rules for finding line comments. The path lookup is
 * tried on chosen paths and then on each extension the table lists, so an entry it cannot reach
 * fails. Input that matches nothing has a defined result too: no language, a false flag or default
 * comment rules.
 */
#include "diff/language.h"
#include "script_checks.h"

#include <QHash>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

TEST(LanguageForPath, MapsTheLastExtensionOfThePath) {
    // Letter case is ignored and only the text after the last dot counts: "src/Main.JAVA" gives
    // java, and "a/b.c/d.tsx" gives typescript, not the c of its folder. In ".py" the whole name
    // is the extension.
    const std::pair<const char*, const char*> cases[] = {
        {"src/Main.JAVA", "java"},
        {"lib/x.h", "c"},
        {"Cargo.toml", "ini"},
        {"main.tf", "hcl"},
        {".py", "python"},
        {"x.dockerfile", "dockerfile"},
        {"a/b.c/d.tsx", "typescript"},
        {"build.gradle", "groovy"},
        {"x.R", "r"},
        {"icon.svg", "xml"},
        {"m.cjs", "javascript"},
        {"q.hxx", "cpp"},
    };
    for (const auto& [path, language] : cases)
        EXPECT_EQ(languageForPath(QString::fromUtf8(path)), QString::fromUtf8(language)) << path;
}

TEST(LanguageForPath, NullWithoutAKnownExtension) {
    // Each path misses for its own reason: "Dockerfile" has no dot, "a.tar.gz" is judged by gz
    // alone, the dot of "dir.old/Makefile" belongs to the folder, and "name." ends in an empty
    // extension.
    const char* cases[] = {"Dockerfile", "a.tar.gz", "dir.old/Makefile", "name.", "", "x.txt"};
    for (const char* path : cases)
        EXPECT_FALSE(languageForPath(QString::fromUtf8(path)).has_value()) << path;
}

TEST(IsSemanticLanguage, ExactlyTheNineFrontEnds) {
    for (const char* name :
         {"c", "cpp", "dart", "python", "go", "java", "javascript", "typescript", "rust"})
        EXPECT_TRUE(isSemanticLanguage(QString::fromUtf8(name))) << name;
    // Names must match exactly, so "C" and "Rust" fail where "c" and "rust" pass.
    for (const char* name : {"ruby", "C", "Rust", "", "ini"})
        EXPECT_FALSE(isSemanticLanguage(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(isSemanticLanguage(std::nullopt));
}

// One table serves the extension lookup, the comment rules and the semantic
// flag: every extension must select exactly one language, or the lookup would
// silently keep whichever came last.
TEST(LanguageDescriptors, EachExtensionSelectsOneLanguage) {
    QHash<QString, QString> owner;
    int extensions = 0;
    for (const LanguageDescriptor& language : languageDescriptors()) {
        for (const QStringView extension : language.extensions) {
            ++extensions;
            EXPECT_EQ(extension.toString(), extension.toString().toLower());
            EXPECT_FALSE(owner.contains(extension.toString()))
                << extension.toString().toStdString() << " is listed twice";
            owner.insert(extension.toString(), language.name.toString());
            // Takes the entry back through the public lookup, for example "x.py" to python.
            EXPECT_EQ(languageForPath(u"x."_s + extension.toString()), language.name.toString());
        }
    }
    // The exact total must change with the table; it also fails if the table is empty and the
    // loops check nothing.
    EXPECT_EQ(extensions, 59);
}

TEST(LanguageDescriptors, CommentRulesByLanguage) {
    EXPECT_TRUE(lineCommentRules(u"python").hashMarker);
    EXPECT_TRUE(lineCommentRules(u"ruby").hashMarker);
    EXPECT_FALSE(lineCommentRules(u"c").hashMarker);
    // In Rust a single quote also starts a lifetime such as 'a, which has no closing quote, so it
    // cannot simply open a literal.
    EXPECT_FALSE(lineCommentRules(u"rust").singleQuotes);
    EXPECT_TRUE(lineCommentRules(u"rust").rustCharacters);
    for (const char16_t* backquoted : {u"go", u"javascript", u"typescript"})
        EXPECT_TRUE(lineCommentRules(backquoted).backquotes)
            << QString::fromUtf16(backquoted).toStdString();
    EXPECT_FALSE(lineCommentRules(u"java").backquotes);
    // The literals that run on over lines, each where the language has it.
    EXPECT_TRUE(lineCommentRules(u"javascript").backquoteEscapes);
    // A backslash is plain text between Go's backquotes, so the next backquote closes the literal
    // even right after one.
    EXPECT_FALSE(lineCommentRules(u"go").backquoteEscapes); // raw strings
    for (const char16_t* tripled : {u"python", u"dart", u"java"})
        EXPECT_TRUE(lineCommentRules(tripled).tripleDoubleQuotes)
            << QString::fromUtf16(tripled).toStdString();
    EXPECT_FALSE(lineCommentRules(u"java").tripleSingleQuotes);
    EXPECT_TRUE(lineCommentRules(u"rust").multiLineQuotes);
    EXPECT_TRUE(lineCommentRules(u"rust").rustRawStrings);
    EXPECT_TRUE(lineCommentRules(u"cpp").cppRawStrings);
    // C and Ruby keep literals that end with their line.
    EXPECT_FALSE(lineCommentRules(u"c").multiLine());
    EXPECT_FALSE(lineCommentRules(u"ruby").multiLine());
    // A name the table does not know gets "//" with ordinary quotes.
    EXPECT_FALSE(lineCommentRules(u"cobol").hashMarker);
    EXPECT_TRUE(lineCommentRules(u"cobol").singleQuotes);
}

} // namespace
} // namespace kestrany

#include "diff/language.h"
#include "frontends/front_ends.h"
#include "semantic/semantic_diff.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

// Every semantic language has its front end behind parseSource, and a name
// without one gives no tree (the semantic branch then falls back).
TEST(ParseSource, GivesATreeForEachOfTheNineLanguagesAndNoneForOthers) {
    const struct {
        QString language;
        QString source;
    } cases[] = {
        {u"rust"_s, u"fn f(a: i32) -> i32 { a }\n"_s},
        {u"typescript"_s, u"function f(a: number): number { return a; }\n"_s},
        {u"javascript"_s, u"function f(a) { return a; }\n"_s},
        {u"java"_s, u"class A { int f(int a) { return a; } }\n"_s},
        {u"go"_s, u"package p\n\nfunc f(a int) int { return a }\n"_s},
        {u"python"_s, u"def f(a):\n    return a\n"_s},
        {u"dart"_s, u"int f(int a) { return a; }\n"_s},
        {u"c"_s, u"int f(int a) { return a; }\n"_s},
        {u"cpp"_s, u"namespace n { int f(int a) { return a; } }\n"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        EXPECT_TRUE(isSemanticLanguage(c.language));
        EXPECT_TRUE(parseSource(c.language, c.source).has_value());
    }
    for (const QString& other : {u"ruby"_s, u"kotlin"_s, u""_s, u"Rust"_s})
        EXPECT_FALSE(parseSource(other, u"fn f() {}\n"_s).has_value()) << other.toStdString();
}

// The language table says which languages are semantic; the dispatch must have
// a front end for exactly those, or a language would be offered and then
// always fall back (or be parsed and never offered).
TEST(ParseSource, FrontEndsAreExactlyTheSemanticLanguagesOfTheTable) {
    int semantic = 0;
    for (const LanguageDescriptor& language : languageDescriptors()) {
        EXPECT_EQ(frontends::hasFrontEnd(language.name.toString()), language.semantic)
            << language.name.toString().toStdString();
        semantic += language.semantic ? 1 : 0;
    }
    EXPECT_EQ(semantic, 9);
}

} // namespace
} // namespace kestrany

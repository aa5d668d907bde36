/*
 * Pins the mapping from a file path to a language name by its extension, and the separate test of
 * which names count as semantic languages.
 */
#include "engine/language.h"
#include "script_checks.h"

#include <gtest/gtest.h>

namespace kestrany {
namespace {

// The cases also fix that letter case is ignored, that dots in folder names do not count, and that
// .py is all extension.
TEST(LanguageForPath, MapsTheLastExtensionOfThePath) {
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

// For a.tar.gz only gz counts, and it is unknown.
TEST(LanguageForPath, NullWithoutAKnownExtension) {
    const char* cases[] = {"Dockerfile", "a.tar.gz", "dir.old/Makefile", "name.", "", "x.txt"};
    for (const char* path : cases)
        EXPECT_FALSE(languageForPath(QString::fromUtf8(path)).has_value()) << path;
}

// Unlike extensions, names are matched by exact case: c passes, C does not. A path can map to a
// language such as ini that is not semantic.
TEST(IsSemanticLanguage, ExactlyTheNineFrontEnds) {
    for (const char* name :
         {"c", "cpp", "dart", "python", "go", "java", "javascript", "typescript", "rust"})
        EXPECT_TRUE(isSemanticLanguage(QString::fromUtf8(name))) << name;
    for (const char* name : {"ruby", "C", "Rust", "", "ini"})
        EXPECT_FALSE(isSemanticLanguage(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(isSemanticLanguage(std::nullopt));
}

} // namespace
} // namespace kestrany

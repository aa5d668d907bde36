#pragma once

// What the program knows of each language it names: the file extensions that
// select it, how its line comments are written, and whether a semantic front
// end reads it. One table (language.cpp) serves the file-name lookup, the
// semantic diff's comment stripping and the front-end dispatch's checks.

#include <QString>
#include <QStringView>
#include <optional>
#include <span>

namespace kestrany {

// How a language writes a comment to the end of the line, and which quote
// characters open a string literal there, so that a marker inside a literal is
// not taken for a comment. Rust's "'" also opens lifetimes, so there it counts
// only as the start of a character literal ('x' or '\...').
//
// The last fields name the literals that may run on over line ends: a line
// inside one holds no comment, so stripping carries their state from line to
// line. Their escapes matter, since a misread end would flip every line after.
struct LineCommentRules {
    bool hashMarker = false; // "#" alone; otherwise "//"
    bool singleQuotes = true;
    bool rustCharacters = false;
    bool backquotes = false;         // `...`, which runs on over lines
    bool backquoteEscapes = false;   // "\" escapes in `...` (templates, not Go's raw strings)
    bool tripleDoubleQuotes = false; // """..."""
    bool tripleSingleQuotes = false; // '''...'''
    bool multiLineQuotes = false;    // "..." itself runs on over lines
    bool rustRawStrings = false;     // r"...", r#"..."# (also after b or c): no escapes
    bool cppRawStrings = false;      // R"d(...)d" (also after u8, u, U, L): no escapes
    bool rawPrefix = false;          // r'...', r"""...""": an "r" before the quote, no escapes

    // Whether any literal of the language runs on over line ends.
    constexpr bool multiLine() const {
        return backquotes || tripleDoubleQuotes || tripleSingleQuotes || multiLineQuotes ||
               rustRawStrings || cppRawStrings;
    }
};

struct LanguageDescriptor {
    QStringView name;
    std::span<const QStringView> extensions; // lower case, without the dot
    LineCommentRules comments;
    bool semantic = false; // a semantic front end reads it
};

// Every language, in the order the semantic front ends are tried first.
std::span<const LanguageDescriptor> languageDescriptors();

// The descriptor of `name` (exact, case-sensitive), or nullptr.
const LanguageDescriptor* findLanguage(QStringView name);

// The language of a file by the extension after the last "." of the whole path.
std::optional<QString> languageForPath(const QString& path);

// True for the nine languages with a semantic front end (exact, case-sensitive).
bool isSemanticLanguage(const std::optional<QString>& name);

// The line-comment rules of `language`; "//" with ordinary quotes for a
// language the table does not name.
const LineCommentRules& lineCommentRules(QStringView language);

} // namespace kestrany

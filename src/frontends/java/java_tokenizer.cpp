/*
 * Describes Java to the shared lexer as a table of rules and runs that lexer over a text. The
 * table is built on first use and serves both tokenizeJava and isJavaKeyword, so the two agree on
 * what a keyword is. One hook, nonSealed, handles the word that the ordinary word scan would split
 * at its hyphen.
 */
#include "frontends/java/java_front_end.h"

#include "frontends/lexer_core.h"

#include <iterator>
#include <string_view>

// Java text to tokens. White space and comments are skipped; strings,
// character literals and text blocks are kept whole. Only ASCII characters
// have a meaning of their own: any other code unit is an `other` token, so
// this never fails.

namespace kestrany::frontends {

namespace {

// Words that Java reserves only in some places, such as record, sealed, permits, var and yield,
// are keyword tokens everywhere here, even as a variable's name. Primitive types such as int are
// not in the list and come out as identifiers; void is a keyword.
constexpr std::u16string_view kKeywords[] = {
    u"class",        u"interface",  u"enum",     u"record",   u"package",    u"import",
    u"extends",      u"implements", u"permits",  u"sealed",   u"non-sealed", u"public",
    u"private",      u"protected",  u"static",   u"final",    u"abstract",   u"native",
    u"synchronized", u"transient",  u"volatile", u"strictfp", u"default",    u"void",
    u"var",          u"if",         u"else",     u"for",      u"while",      u"do",
    u"switch",       u"case",       u"return",   u"break",    u"continue",   u"try",
    u"catch",        u"finally",    u"throw",    u"throws",   u"new",        u"this",
    u"super",        u"null",       u"true",     u"false",    u"instanceof", u"assert",
    u"yield",
};
static_assert(std::size(kKeywords) == 49);

using lexer::Lexer;

// "non-sealed" is the one keyword with a hyphen.
bool nonSealed(Lexer& lx) {
    constexpr std::u16string_view word = u"non-sealed";
    const qsizetype start = lx.position();
    const auto end = start + static_cast<qsizetype>(word.size());
    // The word must end where the match ends: "non-sealedX" is refused and goes on to the ordinary
    // scan as "non", "-" and "sealedX". The bounds test comes first because the match may end the
    // text.
    if (!lx.startsWith(start, word) || (end < lx.size() && lx.isWordPart(lx.unit(end))))
        return false;
    lx.push(TokKind::keyword, start, end, lx.line());
    // The lexer resumes from this position once the hook returns true; a false return must leave
    // it unmoved.
    lx.setPosition(end);
    return true;
}

const lexer::LexerTable& javaTable() {
    // The triple quote has to stand before the single one, since the first form that matches wins
    // and a text block would otherwise start as an empty string. The hook runs only at a code unit
    // listed in hookChars, so a hook for another word needs its first letter there.
    static const lexer::LexerTable table(lexer::LexerRules{
        .extraWordStarts = u"$",
        .keywords = {std::begin(kKeywords), std::end(kKeywords)},
        .strings =
            {
                {.open = u"\"\"\"", .close = u"\"\"\"", .multiLine = true},
                {.open = u"\"", .close = u"\""},
                {.open = u"'", .close = u"'"},
            },
        .numbers =
            {
                .radixLetters = u"xXbB",
                .radixBody = lexer::NumberRules::RadixBody::hexDigitsAndSeparators,
                .separators = true,
                .suffix = lexer::NumberRules::Suffix::oneOf,
                .suffixLetters = u"DFLdfl",
                .radixSuffix = true,
            },
        .punctuation =
            {
                {u"!=", TokKind::op},      {u"!", TokKind::bang},     {u"==", TokKind::op},
                {u"=", TokKind::eq},       {u"<<=", TokKind::op},     {u"<<", TokKind::op},
                {u"<=", TokKind::op},      {u"<", TokKind::op},       {u">>>", TokKind::op},
                {u">>=", TokKind::op},     {u">>", TokKind::op},      {u">=", TokKind::op},
                {u">", TokKind::op},       {u"->", TokKind::arrow},   {u"--", TokKind::op},
                {u"-=", TokKind::op},      {u"-", TokKind::op},       {u"++", TokKind::op},
                {u"+=", TokKind::op},      {u"+", TokKind::op},       {u"**", TokKind::op},
                {u"*=", TokKind::op},      {u"*", TokKind::op},       {u"%%", TokKind::op},
                {u"%=", TokKind::op},      {u"%", TokKind::op},       {u"^^", TokKind::op},
                {u"^=", TokKind::op},      {u"^", TokKind::op},       {u"&&", TokKind::op},
                {u"&=", TokKind::op},      {u"&", TokKind::op},       {u"||", TokKind::op},
                {u"|=", TokKind::op},      {u"|", TokKind::op},       {u"/=", TokKind::op},
                {u"/", TokKind::op},       {u"~", TokKind::op},       {u"::", TokKind::op},
                {u":", TokKind::colon},    {u"...", TokKind::op},     {u".", TokKind::dot},
                {u"?", TokKind::question}, {u"@", kJavaAtToken},      {u"(", TokKind::lparen},
                {u")", TokKind::rparen},   {u"[", TokKind::lbracket}, {u"]", TokKind::rbracket},
                {u"{", TokKind::lbrace},   {u"}", TokKind::rbrace},   {u",", TokKind::comma},
                {u";", TokKind::semi},
            },
        .hook = &nonSealed,
        .hookChars = u"n",
    });
    return table;
}

} // namespace

bool isJavaKeyword(QStringView word) {
    return javaTable().isKeyword(word);
}

// The tokens are views into the text, so it must outlive them and stay unchanged.
TokenList tokenizeJava(const QString& text) {
    return Lexer(javaTable(), text).run();
}

} // namespace kestrany::frontends

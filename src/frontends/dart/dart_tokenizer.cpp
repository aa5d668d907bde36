/*
 * Supplies the Dart rules for the shared lexer: keywords, string forms, comment nesting and
 * punctuation with its token kinds. tokenizeDart runs a lexer over the text with these rules, and
 * isDartKeyword asks the same table, so the two agree on what a keyword is. The declaration parser
 * depends on the kinds chosen here, such as arrow for "=>" and eq for "=".
 */
#include "frontends/dart/dart_front_end.h"

#include "frontends/lexer_core.h"

#include <array>
#include <string_view>

// Dart text to tokens. White space and comments are skipped, literals kept
// whole (interpolations included). Only ASCII characters have a meaning; every
// other code unit outside strings and comments becomes an `other` token, so
// this never fails.

namespace kestrany::frontends::dart {

namespace {

// A word missing here becomes an identifier, which scanMemberName could then take for a name. The
// array size must follow the list: too large a number compiles and leaves empty entries at the
// end.
constexpr std::array<std::u16string_view, 62> kKeywords = {
    u"class",   u"mixin",    u"extension",  u"enum",     u"typedef",  u"import",   u"export",
    u"library", u"part",     u"if",         u"else",     u"for",      u"while",    u"do",
    u"return",  u"var",      u"const",      u"final",    u"late",     u"void",     u"dynamic",
    u"static",  u"abstract", u"factory",    u"get",      u"set",      u"operator", u"new",
    u"super",   u"this",     u"null",       u"true",     u"false",    u"try",      u"catch",
    u"finally", u"throw",    u"switch",     u"case",     u"default",  u"break",    u"continue",
    u"assert",  u"with",     u"implements", u"extends",  u"on",       u"as",       u"is",
    u"await",   u"async",    u"sync",       u"yield",    u"in",       u"of",       u"show",
    u"hide",    u"external", u"covariant",  u"required", u"deferred", u"Function",
};

const lexer::LexerTable& dartTable() {
    static const lexer::LexerTable table(lexer::LexerRules{
        .extraWordStarts = u"$",
        .keywords = {kKeywords.begin(), kKeywords.end()},
        .nestedComments = true,
        .strings =
            {
                {.open = u"'\'\'", .close = u"'\'\'", .multiLine = true},
                {.open = u"\"\"\"", .close = u"\"\"\"", .multiLine = true},
                {.open = u"'", .close = u"'", .interpolation = lexer::Interpolation::braces},
                {.open = u"\"", .close = u"\"", .interpolation = lexer::Interpolation::braces},
                {.open = u"r'", .close = u"'", .escapes = false},
                {.open = u"r\"", .close = u"\"", .escapes = false},
            },
        .numbers = {.radixLetters = u"xX"},
        .punctuation =
            {
                {u"=>", TokKind::arrow},   {u"==", TokKind::op},    {u"=", TokKind::eq},
                {u"!=", TokKind::op},      {u"!", TokKind::bang},   {u"?\?=", TokKind::op},
                {u"??", TokKind::op},      {u"?.", TokKind::op},    {u"?", TokKind::question},
                {u"...", TokKind::op},     {u"..", TokKind::op},    {u".", TokKind::dot},
                {u"<<=", TokKind::op},     {u"<<", TokKind::op},    {u"<=", TokKind::op},
                {u"<", TokKind::op},       {u">>>", TokKind::op},   {u">>=", TokKind::op},
                {u">>", TokKind::op},      {u">=", TokKind::op},    {u">", TokKind::op},
                {u"--", TokKind::op},      {u"-=", TokKind::op},    {u"->", TokKind::op},
                {u"-", TokKind::op},       {u"&&", TokKind::op},    {u"&=", TokKind::op},
                {u"&", TokKind::op},       {u"||", TokKind::op},    {u"|=", TokKind::op},
                {u"|", TokKind::op},       {u"++", TokKind::op},    {u"+=", TokKind::op},
                {u"+", TokKind::op},       {u"**", TokKind::op},    {u"*=", TokKind::op},
                {u"*", TokKind::op},       {u"%%", TokKind::op},    {u"%=", TokKind::op},
                {u"%", TokKind::op},       {u"^^", TokKind::op},    {u"^=", TokKind::op},
                {u"^", TokKind::op},       {u"~/=", TokKind::op},   {u"~/", TokKind::op},
                {u"~~", TokKind::op},      {u"~=", TokKind::op},    {u"~", TokKind::op},
                {u"/=", TokKind::op},      {u"/", TokKind::op},     {u":", TokKind::colon},
                {u";", TokKind::semi},     {u",", TokKind::comma},  {u"@", TokKind::hash},
                {u"(", TokKind::lparen},   {u")", TokKind::rparen}, {u"[", TokKind::lbracket},
                {u"]", TokKind::rbracket}, {u"{", TokKind::lbrace}, {u"}", TokKind::rbrace},
            },
    });
    return table;
}

} // namespace

bool isDartKeyword(QStringView word) {
    return dartTable().isKeyword(word);
}

// Each call makes its own Lexer, so calls share only the constant table.
TokenList tokenizeDart(const QString& text) {
    return lexer::Lexer(dartTable(), text).run();
}

} // namespace kestrany::frontends::dart

#include "frontends/go/go_front_end.h"

#include "frontends/lexer_core.h"

#include <iterator>
#include <string_view>

// Go text to tokens on the lexer core, with the semicolons that Go leaves
// implicit: at every line feed and at the end of the text, a ";" follows a
// token that may end a statement. Comments and white space are skipped;
// every other character ends up in exactly one token, so this never fails.

namespace kestrany::frontends {

namespace {

bool mayEndStatement(const SourceToken& last) {
    switch (last.kind) {
    case TokKind::ident:
    case TokKind::number:
    case TokKind::string:
    case TokKind::rparen:
    case TokKind::rbracket:
    case TokKind::rbrace:
        return true;
    case TokKind::keyword:
        return last.text == u"break" || last.text == u"continue" || last.text == u"fallthrough" ||
               last.text == u"return";
    case TokKind::op:
        return last.text == u"++" || last.text == u"--";
    default:
        return false;
    }
}

constexpr std::u16string_view kKeywords[] = {
    u"break",  u"case",        u"chan", u"const",   u"continue", u"default", u"defer",
    u"else",   u"fallthrough", u"for",  u"func",    u"go",       u"goto",    u"if",
    u"import", u"interface",   u"map",  u"package", u"range",    u"return",  u"select",
    u"struct", u"switch",      u"type", u"var",
};
static_assert(std::size(kKeywords) == 25);

const lexer::LexerTable& goTable() {
    static const lexer::LexerTable table(lexer::LexerRules{
        // Everything above ASCII (a no-break space included) makes words, as
        // it does in the Go tokenizer's own leniency.
        .nonAsciiWords = true,
        .keywords = {std::begin(kKeywords), std::end(kKeywords)},
        .strings =
            {
                // Interpreted strings and runes: an unescaped line feed ends
                // the literal open, before the line feed.
                {.open = u"\"", .close = u"\""},
                {.open = u"'", .close = u"'"},
                {.open = u"`", .close = u"`", .escapes = false, .multiLine = true},
            },
        .numbers =
            {
                .radixLetters = u"xXoObB",
                .radixBody = lexer::NumberRules::RadixBody::wordParts,
                .separators = true,
                .fractionNeedsDigit = false,
                .suffix = lexer::NumberRules::Suffix::oneOf,
                .suffixLetters = u"i",
            },
        .punctuation =
            {
                {u"(", TokKind::lparen},   {u")", TokKind::rparen}, {u"[", TokKind::lbracket},
                {u"]", TokKind::rbracket}, {u"{", TokKind::lbrace}, {u"}", TokKind::rbrace},
                {u";", TokKind::semi},     {u",", TokKind::comma},  {u"...", TokKind::op},
                {u".", TokKind::dot},      {u":=", TokKind::op},    {u":", TokKind::colon},
                {u"==", TokKind::op},      {u"=", TokKind::eq},     {u"!=", TokKind::op},
                {u"!", TokKind::bang},     {u"++", TokKind::op},    {u"+=", TokKind::op},
                {u"+", TokKind::op},       {u"--", TokKind::op},    {u"-=", TokKind::op},
                {u"-", TokKind::op},       {u"*=", TokKind::op},    {u"*", TokKind::op},
                {u"/=", TokKind::op},      {u"/", TokKind::op},     {u"%=", TokKind::op},
                {u"%", TokKind::op},       {u"^=", TokKind::op},    {u"^", TokKind::op},
                {u"&^=", TokKind::op},     {u"&^", TokKind::op},    {u"&&", TokKind::op},
                {u"&=", TokKind::op},      {u"&", TokKind::op},     {u"||", TokKind::op},
                {u"|=", TokKind::op},      {u"|", TokKind::op},     {u"<<=", TokKind::op},
                {u"<<", TokKind::op},      {u"<=", TokKind::op},    {u"<-", TokKind::op},
                {u"<", TokKind::op},       {u">>=", TokKind::op},   {u">>", TokKind::op},
                {u">=", TokKind::op},      {u">", TokKind::op},
            },
        .endsStatement = &mayEndStatement,
    });
    return table;
}

} // namespace

bool isGoKeyword(QStringView word) {
    return goTable().isKeyword(word);
}

TokenList tokenizeGo(const QString& text) {
    return lexer::Lexer(goTable(), text).run();
}

} // namespace kestrany::frontends
